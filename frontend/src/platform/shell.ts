// The one door to the desktop shell. The shell injects `window.__ZL__` into the
// page; nothing else in the front end touches it, so tests replace this module.

import { encodeMultipart } from './multipart';

export type Unlisten = () => void;

/** What the shell's injected script provides. */
export interface NativeBridge {
  /** Resolves with the command's JSON result; rejects with a plain string. */
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  /** Calls the handler with each event's payload alone. */
  listen(channel: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __ZL__?: NativeBridge;
  }
}

/** The rejection when the page runs outside the launcher's window. */
export const bridgeMissingText = 'The launcher window is not available.';

function bridge(): NativeBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__ZL__;
}

function thrownText(error: unknown): unknown {
  return error instanceof Error ? error.message : error;
}

/** Calls a native command (or a shell plug-in command "plugin:<group>|<command>"). */
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const native = bridge();
  if (!native) return Promise.reject(bridgeMissingText);
  try {
    return native.invoke(name, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(thrownText(error));
  }
}

/** Subscribes to a native event channel; resolves with the function that ends the subscription. */
export function listen<T = unknown>(channel: string, handler: (payload: T) => void): Promise<Unlisten> {
  const native = bridge();
  if (!native) return Promise.reject(bridgeMissingText);
  try {
    return native.listen(channel, handler as (payload: unknown) => void);
  } catch (error) {
    return Promise.reject(thrownText(error));
  }
}

// ---- window plug-in: the page draws its own title bar ----

const windowLabel = 'main';

function windowCommand(command: string): Promise<null> {
  return invoke<null>(`plugin:window|${command}`, { label: windowLabel });
}

export const appWindow = {
  close: () => windowCommand('close'),
  minimize: () => windowCommand('minimize'),
  unminimize: () => windowCommand('unminimize'),
  setFocus: () => windowCommand('set_focus'),
  startDragging: () => windowCommand('start_dragging'),
  toggleMaximize: () => windowCommand('internal_toggle_maximize'),
};

// ---- dialog plug-in: the native open-file and open-folder dialog ----

export interface DialogFilter {
  name: string;
  /** Extensions without the dot, e.g. "png". */
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  filters?: DialogFilter[];
}

/** The chosen path (a list with `multiple`), or null when the player cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { ...options });
}

// ---- http plug-in: back-end requests go through the native HTTP layer ----

interface FetchHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

// Statuses whose response carries no body by definition.
const nullBodyStatuses = new Set([204, 205, 304]);

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}

export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function abortError(): DOMException {
  return new DOMException('The request was aborted.', 'AbortError');
}

/**
 * A fetch that the shell performs natively, so only the window's allowed
 * addresses can be reached. Bodies (JSON text, bytes, FormData) travel as base64.
 */
export async function httpFetch(url: string, init: RequestInit = {}): Promise<Response> {
  const signal = init.signal ?? undefined;
  if (signal?.aborted) throw abortError();

  const method = (init.method ?? 'GET').toUpperCase();
  const headers = new Headers(init.headers);
  let data: string | null = null;
  if (init.body instanceof FormData) {
    const encoded = await encodeMultipart(init.body);
    data = bytesToBase64(encoded.bytes);
    if (!headers.has('content-type')) headers.set('content-type', encoded.contentType);
  } else if (init.body !== undefined && init.body !== null) {
    // The platform encoder gives the bytes of text and binary bodies.
    const encoded = new Response(init.body);
    data = bytesToBase64(new Uint8Array(await encoded.arrayBuffer()));
    const contentType = encoded.headers.get('content-type');
    if (contentType && !headers.has('content-type')) headers.set('content-type', contentType);
  }

  const rid = await invoke<number>('plugin:http|fetch', {
    method,
    url,
    headers: [...headers.entries()],
    data,
  });

  let aborted = false;
  const onAbort = () => {
    aborted = true;
    void invoke('plugin:http|fetch_cancel', { rid }).catch(() => undefined);
  };
  signal?.addEventListener('abort', onAbort, { once: true });
  try {
    const head = await invoke<FetchHead>('plugin:http|fetch_send', { rid });
    if (aborted) throw abortError();
    let body: Uint8Array<ArrayBuffer> | null = null;
    if (method === 'HEAD' || nullBodyStatuses.has(head.status)) {
      void invoke('plugin:http|fetch_cancel_body', { rid: head.rid }).catch(() => undefined);
    } else {
      body = base64ToBytes(await invoke<string>('plugin:http|fetch_read_body', { rid: head.rid }));
      if (aborted) throw abortError();
    }
    const response = new Response(body, {
      status: head.status,
      statusText: head.statusText,
      headers: head.headers,
    });
    Object.defineProperty(response, 'url', { value: head.url });
    return response;
  } catch (error) {
    if (aborted) throw abortError();
    throw error;
  } finally {
    signal?.removeEventListener('abort', onAbort);
  }
}
