// Serves a built bundle from 127.0.0.1 the way the launcher's window does (with
// its content security policy) and drives it in Debian's chromium, never a
// downloaded browser. The page runs outside the native window, so a stub of the
// shell's bridge is injected before any page script.

import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { productionPolicy } from './policy';

export const bundleDir = join(import.meta.dirname, '..', '..', 'dist-test');

const contentTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.webp': 'image/webp',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

export interface BundleServer {
  origin: string;
  /** Paths asked for that the bundle does not have. */
  misses: string[];
  close(): Promise<void>;
}

export interface ServeOptions {
  policy?: string;
  /** Rewrites the page before it is served (to plant faults the checks must catch). */
  rewriteHtml?: (html: string) => string;
}

export async function serveBundle(root: string, options: ServeOptions = {}): Promise<BundleServer> {
  const misses: string[] = [];
  const server: Server = createServer((req, res) => {
    void (async () => {
      const path = decodeURIComponent(new URL(req.url ?? '/', 'http://127.0.0.1').pathname);
      const relative = normalize(path === '/' ? '/index.html' : path).replace(/^[/\\]+/, '');
      const file = join(root, relative);
      if (req.method !== 'GET' || relative.split(sep).includes('..') || !file.startsWith(root + sep)) {
        res.writeHead(404).end();
        return;
      }
      let body: Buffer;
      try {
        body = await readFile(file);
      } catch {
        // The browser asks for a site icon on its own; the launcher has none.
        if (path !== '/favicon.ico') misses.push(path);
        res.writeHead(404).end();
        return;
      }
      const type = contentTypes[extname(file)] ?? 'application/octet-stream';
      if (type.startsWith('text/html') && options.rewriteHtml) {
        body = Buffer.from(options.rewriteHtml(body.toString('utf8')));
      }
      res.writeHead(200, {
        'Content-Type': type,
        'Content-Security-Policy': options.policy ?? productionPolicy,
        'X-Content-Type-Options': 'nosniff',
        'Cache-Control': 'no-store',
      });
      res.end(body);
    })();
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    misses,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

export interface Browser {
  context: BrowserContext;
  /** Requests for anything but the bundle's own origin; they are refused. */
  outside: string[];
  close(): Promise<void>;
}

export async function launchBrowser(allowedOrigin: string): Promise<Browser> {
  const profile = await mkdtemp(join(tmpdir(), 'zl-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.ZL_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: false,
    viewport: { width: 1120, height: 720 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  const outside: string[] = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(`${allowedOrigin}/`) || url.startsWith('data:') || url.startsWith('blob:')) {
      return route.continue();
    }
    outside.push(url);
    return route.abort('blockedbyclient');
  });
  return {
    context,
    outside,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

export interface Violation {
  directive: string;
  blocked: string;
  sample: string;
}

export interface StubAnswers {
  [command: string]: unknown;
}

/**
 * Installs, before any page script, a stand-in for the shell's bridge (answers
 * from a table, calls recorded in `window.__zlCalls`) and a recorder of policy
 * violations (`window.__cspViolations`).
 */
export async function prepareShellStub(page: Page, answers: StubAnswers = {}): Promise<void> {
  await page.addInitScript((table: StubAnswers) => {
    const w = window as unknown as Record<string, unknown>;
    const violations: unknown[] = [];
    const calls: unknown[] = [];
    const listeners = new Map<string, Set<(payload: unknown) => void>>();
    w.__cspViolations = violations;
    w.__zlCalls = calls;
    document.addEventListener('securitypolicyviolation', (e) => {
      violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI, sample: e.sample });
    });
    w.__ZL__ = {
      invoke(name: string, args: unknown) {
        calls.push({ name, args });
        return name in table
          ? Promise.resolve(JSON.parse(JSON.stringify(table[name] ?? null)))
          : Promise.reject(`Command ${name} not found`);
      },
      listen(channel: string, handler: (payload: unknown) => void) {
        const set = listeners.get(channel) ?? new Set();
        listeners.set(channel, set);
        set.add(handler);
        return Promise.resolve(() => set.delete(handler));
      },
      _dispatch(channel: string, payload: unknown) {
        for (const handler of [...(listeners.get(channel) ?? [])]) handler(payload);
      },
    };
  }, answers);
}

export interface PageProblems {
  violations: Violation[];
  consoleErrors: string[];
  pageErrors: string[];
}

/** Starts collecting everything that means the page did not run cleanly. */
export function watchProblems(page: Page): () => Promise<PageProblems> {
  const consoleErrors: string[] = [];
  const pageErrors: string[] = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || /Content Security Policy/i.test(message.text())) {
      consoleErrors.push(message.text());
    }
  });
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  return async () => ({
    violations: await page.evaluate(() => (window as unknown as { __cspViolations: Violation[] }).__cspViolations),
    consoleErrors,
    pageErrors,
  });
}

/** What the page's bridge stub hands to the test process. */
export interface BridgeTarget {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  /** Replaced so that the target's own events reach the page's listeners. */
  emit?(channel: string, payload: unknown): void;
}

/**
 * Installs, before any page script, a bridge whose every `invoke` is answered in
 * the test process (a FakeNative), so the page keeps the production policy and
 * still reaches the fake back end through the native HTTP plug-in. Events go in
 * through `window.__ZL__._dispatch`; policy violations are recorded as with
 * `prepareShellStub`.
 */
export async function connectNative(page: Page, native: BridgeTarget): Promise<void> {
  if (native.emit) {
    native.emit = (channel, payload) => {
      void page
        .evaluate(([c, p]) => (window as unknown as { __ZL__: { _dispatch(c: unknown, p: unknown): void } }).__ZL__._dispatch(c, p), [
          channel,
          payload,
        ] as const)
        .catch(() => undefined);
    };
  }
  await page.exposeBinding('__zlNative', async (_source, name: string, args: Record<string, unknown>) => {
    try {
      return { ok: true, value: (await native.invoke(name, args ?? {})) ?? null };
    } catch (error) {
      return { ok: false, error: typeof error === 'string' ? error : String((error as Error)?.message ?? error) };
    }
  });
  await page.addInitScript(() => {
    type Answer = { ok: true; value: unknown } | { ok: false; error: string };
    const w = window as unknown as Record<string, unknown> & {
      __zlNative(name: string, args: unknown): Promise<Answer>;
    };
    const violations: unknown[] = [];
    const listeners = new Map<string, Set<(payload: unknown) => void>>();
    w.__cspViolations = violations;
    document.addEventListener('securitypolicyviolation', (e) => {
      violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI, sample: e.sample });
    });
    w.__ZL__ = {
      invoke(name: string, args: unknown) {
        return w.__zlNative(name, args ?? {}).then((answer) => (answer.ok ? answer.value : Promise.reject(answer.error)));
      },
      listen(channel: string, handler: (payload: unknown) => void) {
        const set = listeners.get(channel) ?? new Set();
        listeners.set(channel, set);
        set.add(handler);
        return Promise.resolve(() => set.delete(handler));
      },
      _dispatch(channel: string, payload: unknown) {
        for (const handler of [...(listeners.get(channel) ?? [])]) handler(payload);
      },
    };
  });
}

/** The back-end origin compiled into the test bundle. */
export const bundleBackendOrigin = 'http://127.0.0.1:8080';

/**
 * The page loads images (skins) straight from the back-end origin; those loads
 * are answered by the test's fake back end instead of the fixed port.
 */
export async function routeBackend(browser: Browser, fakeOrigin: string): Promise<void> {
  await browser.context.route(`${bundleBackendOrigin}/**`, async (route) => {
    const url = new URL(route.request().url());
    const answer = await fetch(`${fakeOrigin}${url.pathname}${url.search}`, { method: route.request().method() });
    await route.fulfill({
      status: answer.status,
      headers: Object.fromEntries(answer.headers.entries()),
      body: Buffer.from(await answer.arrayBuffer()),
    });
  });
}
