// @vitest-environment node
// The fake back end as a program, driven only through its control routes, the
// way window tests and stand-in runs use it.
import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

let child: ChildProcess;
let origin = '';

beforeAll(async () => {
  child = spawn(process.execPath, [join(import.meta.dirname, '..', 'backend', 'main.mjs'), '--port', '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const [chunk] = (await once(child.stdout!, 'data')) as [Buffer];
  origin = /listening on (\S+)/.exec(chunk.toString())![1]!;
});
afterAll(async () => {
  child.kill('SIGTERM');
  if (child.exitCode === null) await once(child, 'exit');
});

const call = async (method: string, path: string, body?: unknown, token?: string) => {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const init: RequestInit = { method, headers };
  if (body !== undefined) init.body = JSON.stringify(body);
  const res = await fetch(origin + path, init);
  const text = await res.text();
  return { status: res.status, body: text === '' ? null : (JSON.parse(text) as Record<string, any>), headers: res.headers };
};

describe('the fake back end program', () => {
  it('listens on loopback and answers CORS preflights', async () => {
    expect(origin).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
    const res = await fetch(`${origin}/api/user/profile`, { method: 'OPTIONS' });
    expect(res.status).toBe(204);
    expect(res.headers.get('access-control-allow-headers')).toMatch(/Authorization/);
  });

  it('seeds, expires tokens, injects faults, logs and resets', async () => {
    await call('POST', '/__test/reset');
    const seeded = await call('POST', '/__test/seed', {
      users: [{ nickname: 'Steve', password: 'secret1' }],
      launchLock: { locked: true, message: 'Тех. работы' },
    });
    expect(seeded.body!.users[0]).toMatchObject({ nickname: 'Steve', accountType: 'offline', hasPassword: true });
    expect((await call('GET', '/api/launch-lock')).body).toStrictEqual({ locked: true, message: 'Тех. работы' });

    const login = await call('POST', '/api/auth/offline', { nickname: 'Steve', password: 'secret1', create: false });
    expect(login.status).toBe(200);
    const { accessToken, refreshToken } = login.body!.tokens;
    expect((await call('GET', '/api/user/profile', undefined, accessToken)).status).toBe(200);

    await call('POST', '/__test/token-lifetime', { ms: 60_000, expireNow: true });
    expect((await call('GET', '/api/user/profile', undefined, accessToken)).body).toStrictEqual({
      error: { code: 'unauthorized', message: 'Требуется вход.' },
    });
    const renewed = await call('POST', '/api/auth/refresh', { refreshToken });
    expect(renewed.body).toMatchObject({ expiresIn: 60 });
    expect((await call('POST', '/api/auth/refresh', { refreshToken })).status).toBe(401);

    await call('POST', '/__test/fault', { method: 'GET', path: '/api/server/status', status: 503, times: 2 });
    expect((await call('GET', '/api/server/status')).status).toBe(503);
    expect((await call('GET', '/api/server/status')).status).toBe(503);
    expect((await call('GET', '/api/server/status')).status).toBe(200);

    const log = (await call('GET', '/__test/log')).body as unknown as Array<Record<string, unknown>>;
    expect(log.map((r) => `${r.method} ${r.url} ${r.status}`)).toStrictEqual([
      'GET /api/launch-lock 200',
      'POST /api/auth/offline 200',
      'GET /api/user/profile 200',
      'GET /api/user/profile 401',
      'POST /api/auth/refresh 200',
      'POST /api/auth/refresh 401',
      'GET /api/server/status 503',
      'GET /api/server/status 503',
      'GET /api/server/status 200',
    ]);
    expect(log[1]!.body).toStrictEqual({ nickname: 'Steve', password: 'secret1', create: false });

    await call('POST', '/__test/reset');
    expect((await call('POST', '/api/auth/offline', { nickname: 'Steve', password: 'secret1', create: false })).status).toBe(401);
    expect((await call('GET', '/__test/log')).body).toHaveLength(1);
  });

  it('answers unknown routes with the error body', async () => {
    expect(await call('GET', '/api/nowhere')).toMatchObject({ status: 404, body: { error: { code: 'not_found' } } });
  });
});
