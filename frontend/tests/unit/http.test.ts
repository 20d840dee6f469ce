// @vitest-environment node
// Real FormData, Response and a loopback server: the platform's own encoders
// must produce what the native HTTP layer sends.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { httpFetch } from '../../src/platform/shell';
import { type FakeNative, FakeNative as Native } from '../fake/native';

interface Seen {
  method: string;
  url: string;
  headers: IncomingMessage['headers'];
  body: Buffer;
}

const allBytes = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
let origin = '';
let seen: Seen[] = [];
let held: ServerResponse[] = [];
let onHeld: (() => void) | null = null;

const server = createServer((req, res) => {
  const chunks: Buffer[] = [];
  req.on('data', (c: Buffer) => chunks.push(c));
  req.on('end', () => {
    seen.push({ method: req.method ?? '', url: req.url ?? '', headers: req.headers, body: Buffer.concat(chunks) });
    if (req.url === '/json') {
      res.writeHead(201, 'Created', { 'content-type': 'application/json', 'x-echo': 'yes' });
      res.end(JSON.stringify({ ok: true }));
    } else if (req.url === '/empty') {
      res.writeHead(204).end();
    } else if (req.url === '/bytes') {
      res.writeHead(200, { 'content-type': 'application/octet-stream' }).end(allBytes);
    } else if (req.url === '/hold') {
      held.push(res);
      onHeld?.();
    } else {
      res.writeHead(404).end('missing');
    }
  });
});

let native: FakeNative;
beforeAll(async () => {
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(async () => {
  for (const res of held) res.destroy();
  await new Promise((resolve) => server.close(resolve));
});
beforeEach(() => {
  seen = [];
  native = new Native().serveHttp();
  (globalThis as { window?: unknown }).window = { __ZL__: native };
});

describe('httpFetch through the native HTTP plug-in', () => {
  it('sends a JSON body and answers a real Response', async () => {
    const response = await httpFetch(`${origin}/json`, {
      method: 'post',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer t' },
      body: JSON.stringify({ nickname: 'Стив' }),
    });
    expect(response.status).toBe(201);
    expect(response.statusText).toBe('Created');
    expect(response.url).toBe(`${origin}/json`);
    expect(response.headers.get('x-echo')).toBe('yes');
    await expect(response.json()).resolves.toStrictEqual({ ok: true });

    expect(seen).toHaveLength(1);
    expect(seen[0]!.method).toBe('POST');
    expect(seen[0]!.headers.authorization).toBe('Bearer t');
    expect(seen[0]!.headers['content-type']).toBe('application/json');
    expect(JSON.parse(seen[0]!.body.toString('utf8'))).toStrictEqual({ nickname: 'Стив' });
    expect(native.callsOf('plugin:http|fetch')[0]).toMatchObject({ method: 'POST', url: `${origin}/json` });
  });

  it('encodes FormData as multipart with its boundary, file bytes intact', async () => {
    const form = new FormData();
    form.append('name', 'Мой скин');
    form.append('file', new Blob([allBytes], { type: 'image/png' }), 'skin.png');
    form.append('quoted', new Blob(['x']), 'a "b"\nc.png');
    const response = await httpFetch(`${origin}/json`, { method: 'POST', body: form });
    expect(response.ok).toBe(true);

    const contentType = seen[0]!.headers['content-type'] ?? '';
    expect(contentType).toMatch(/^multipart\/form-data; boundary=/);
    // Read the bytes back with the platform's own multipart parser.
    const parsed = await new Response(new Uint8Array(seen[0]!.body), { headers: { 'content-type': contentType } }).formData();
    expect(parsed.get('name')).toBe('Мой скин');
    const file = parsed.get('file') as File;
    expect(file.name).toBe('skin.png');
    expect(Buffer.from(await file.arrayBuffer()).equals(allBytes)).toBe(true);
    // A name cannot break out of its header: quotes and line breaks are percent-encoded.
    expect(seen[0]!.body.toString('latin1')).toContain('name="quoted"; filename="a %22b%22%0Ac.png"\r\n');
    expect([...parsed.keys()]).toStrictEqual(['name', 'file', 'quoted']);
  });

  it('hands back binary bodies byte for byte', async () => {
    const response = await httpFetch(`${origin}/bytes`);
    expect(Buffer.from(await response.arrayBuffer()).equals(allBytes)).toBe(true);
    expect(seen[0]!.method).toBe('GET');
    expect(native.callsOf('plugin:http|fetch')[0]).toMatchObject({ data: null });
  });

  it('reads no body for 204 and releases it instead', async () => {
    const response = await httpFetch(`${origin}/empty`, { method: 'DELETE' });
    expect(response.status).toBe(204);
    expect(await response.text()).toBe('');
    expect(native.callsOf('plugin:http|fetch_read_body')).toHaveLength(0);
    expect(native.callsOf('plugin:http|fetch_cancel_body')).toHaveLength(1);
  });

  it('rejects with the plug-in text when the request cannot be sent', async () => {
    native.fail('plugin:http|fetch', 'url not allowed on the configured scope: https://other.example/');
    await expect(httpFetch('https://other.example/')).rejects.toBe(
      'url not allowed on the configured scope: https://other.example/',
    );
  });

  it('does not start an aborted request, and cancels one aborted while it waits', async () => {
    const early = new AbortController();
    early.abort();
    await expect(httpFetch(`${origin}/json`, { signal: early.signal })).rejects.toMatchObject({ name: 'AbortError' });
    expect(native.calls).toHaveLength(0);

    const late = new AbortController();
    const arrived = new Promise<void>((resolve) => (onHeld = resolve));
    const pending = httpFetch(`${origin}/hold`, { signal: late.signal });
    await arrived;
    late.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(native.callsOf('plugin:http|fetch_cancel')).toStrictEqual([{ rid: 1 }]);
  });
});
