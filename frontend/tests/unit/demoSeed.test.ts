// @vitest-environment node
// The demo seed that `scripts/run.sh --standin` runs, against the fake back end,
// read back through the real back-end client as the screens read it.
import { execFile } from 'node:child_process';
import { lstat, mkdir, mkdtemp, readFile, rm, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterEach, describe, expect, it } from 'vitest';
import { backend } from '../../src/core/backend';
import { startFakeBackend, type FakeBackend } from '../backend/server.mjs';
import { userByNickname } from '../backend/state.mjs';
import { nativeOnWindow, useFakeBackend } from '../fake/harness';

const live = useFakeBackend(nativeOnWindow);
const seedScript = join(import.meta.dirname, '..', 'backend', 'demo_seed.mjs');

const runSeed = (origin: string) => promisify(execFile)(process.execPath, [seedScript, origin]);

async function seedAndSignIn(nickname: string) {
  await runSeed(live.fake.origin);
  const user = userByNickname(live.fake.state, nickname)!;
  const { accessToken, refreshToken } = live.fake.issueTokens(user.id);
  live.h.session = JSON.stringify({ accessToken, refreshToken, expiresAt: Date.now() + 60_000, userId: user.id });
}

/** Width and height from a PNG's header chunk. */
const pngSize = (png: Buffer) => [png.readUInt32BE(16), png.readUInt32BE(20)];

// Each test runs the seed as its own process: on a busy machine that takes seconds.
describe('the demo seed', { timeout: 60_000 }, () => {
  it('gives Steve coins, a bought hat and two skins, wearing the last one', async () => {
    await seedAndSignIn('Steve');

    const shop = await backend.getShop();
    expect(shop.coins).toBe(370);
    expect(shop.items.filter((item) => item.owned).map((item) => item.id)).toStrictEqual(['beanie', 'pumpkin']);

    const { skins } = await backend.listSkins();
    expect(skins.map(({ name, model, active }) => ({ name, model, active }))).toStrictEqual([
      { name: 'Лето', model: 'classic', active: false },
      { name: 'Классика', model: 'classic', active: true },
    ]);
    expect((await backend.getProfile()).skinUrl).toBe(skins[1]!.url);
    for (const skin of skins) {
      const picture = await fetch(live.fake.origin + new URL(skin.url).pathname);
      expect(picture.headers.get('content-type')).toBe('image/png');
      expect(pngSize(Buffer.from(await picture.arrayBuffer()))).toStrictEqual([64, 64]);
    }
  });

  it('gives Alex a few coins and nothing bought yet', async () => {
    await seedAndSignIn('Alex');
    const shop = await backend.getShop();
    expect(shop.coins).toBe(60);
    expect(shop.items.filter((item) => item.owned && item.price > 0)).toStrictEqual([]);
  });
});

describe('a stand-in session started again', { timeout: 60_000 }, () => {
  const started: FakeBackend[] = [];
  let folder = '';
  afterEach(async () => {
    await Promise.all(started.splice(0).map((b) => b.close()));
    if (folder) await rm(folder, { recursive: true, force: true });
    folder = '';
  });
  /** The test's state folder, made on first use and removed after the test. */
  const stateFolder = async () => (folder ||= await mkdtemp(join(tmpdir(), 'zl-fake-state-')));
  const startWithState = async () => {
    const b = await startFakeBackend({ port: 0, statePath: join(await stateFolder(), 'backend-state.json') });
    started.push(b);
    return b;
  };
  /** @returns the answer's JSON, or null for an empty one */
  const call = async (b: FakeBackend, method: string, path: string, body?: unknown, token?: string) => {
    const headers: Record<string, string> = { 'content-type': 'application/json' };
    if (token) headers.authorization = `Bearer ${token}`;
    const response = await fetch(b.origin + path, { method, headers, ...(body === undefined ? {} : { body: JSON.stringify(body) }) });
    const text = await response.text();
    return { status: response.status, json: text ? JSON.parse(text) : null };
  };

  it('keeps accounts, tokens, purchases, skins and passwords, and the seed leaves them alone', async () => {
    const first = await startWithState();
    await runSeed(first.origin);
    const signIn = await call(first, 'POST', '/api/auth/offline', { nickname: 'Steve', password: 'zarvo123' });
    const { accessToken, refreshToken } = signIn.json.tokens;
    expect((await call(first, 'POST', '/api/shop/buy', { cosmeticId: 'cat_ears' }, accessToken)).status).toBe(200);
    const alex = await call(first, 'POST', '/api/auth/offline', { nickname: 'Alex', password: 'whatever1' });
    expect(alex.json.user.hasPassword).toBe(false);
    await call(first, 'POST', '/api/auth/password', { newPassword: 'alex-own-1' }, alex.json.tokens.accessToken);
    await first.close();
    started.length = 0;

    const second = await startWithState();
    await runSeed(second.origin);
    // The saved access token still works, and the refresh token renews once.
    const shop = await call(second, 'GET', '/api/shop', undefined, accessToken);
    expect(shop.json.coins).toBe(290);
    expect(shop.json.items.filter((i: { owned: boolean }) => i.owned).map((i: { id: string }) => i.id)).toStrictEqual(['beanie', 'pumpkin', 'cat_ears']);
    expect((await call(second, 'POST', '/api/auth/refresh', { refreshToken })).status).toBe(200);
    expect((await call(second, 'POST', '/api/auth/refresh', { refreshToken })).status).toBe(401);
    // Skins come back as the same pictures.
    const { json: library } = await call(second, 'GET', '/api/skin/library', undefined, accessToken);
    expect(library.skins.map((s: { name: string }) => s.name)).toStrictEqual(['Лето', 'Классика']);
    const picture = await fetch(second.origin + new URL(library.skins[0].url).pathname);
    expect(pngSize(Buffer.from(await picture.arrayBuffer()))).toStrictEqual([64, 64]);
    // Friends and the password Alex chose.
    const { json: friends } = await call(second, 'GET', '/api/friends', undefined, accessToken);
    expect(friends.friends.map((f: { user: { nickname: string } }) => f.user.nickname).sort()).toStrictEqual(['Alex', 'ZarvoAdmin']);
    expect(friends.incoming.map((f: { user: { nickname: string } }) => f.user.nickname)).toStrictEqual(['Notch_fan']);
    expect((await call(second, 'POST', '/api/auth/offline', { nickname: 'Alex', password: 'whatever1' })).status).toBe(401);
    expect((await call(second, 'POST', '/api/auth/offline', { nickname: 'Alex', password: 'alex-own-1' })).status).toBe(200);
  }, 60_000);

  it('keeps the seeded demo friends present long after the seed', async () => {
    let clock = Date.now();
    const b = await startFakeBackend({ port: 0, now: () => clock });
    started.push(b);
    await runSeed(b.origin);
    clock += 3_600_000;
    const { json } = await call(b, 'POST', '/api/auth/offline', { nickname: 'Steve', password: 'zarvo123' });
    const { json: friends } = await call(b, 'GET', '/api/friends', undefined, json.tokens.accessToken);
    expect(friends.friends.map((f: { user: { nickname: string; online: boolean } }) => [f.user.nickname, f.user.online]).sort()).toStrictEqual([
      ['Alex', true],
      ['ZarvoAdmin', true],
    ]);
  });

  it('writes through a state file that is a link', async () => {
    const kept = join(await stateFolder(), 'kept.json');
    const link = join(folder, 'backend-state.json');
    await symlink(kept, link);
    const b = await startFakeBackend({ port: 0, statePath: link });
    started.push(b);
    expect((await call(b, 'POST', '/__test/seed', { users: [{ nickname: 'Linked' }] })).status).toBe(200);
    await b.close();
    started.length = 0;
    expect((await lstat(link)).isSymbolicLink()).toBe(true);
    expect(await readFile(kept, 'utf8')).toContain('"Linked"');
  });

  it.each([
    ['garbage', (path: string) => writeFile(path, 'not a state\n')],
    ['a truncated file', (path: string) => writeFile(path, '{"users":{"$map":[["u",{"id":"u","nickname":"Ste')],
    ['a folder', (path: string) => mkdir(path)],
    ['a file of an older shape', (path: string) => writeFile(path, JSON.stringify({ users: [{ nickname: 'Steve' }], friendships: {} }))],
  ])('a state file that is %s stops it with one line naming the file', async (_label, make) => {
    const path = join(await stateFolder(), 'backend-state.json');
    await make(path);
    const main = join(import.meta.dirname, '..', 'backend', 'main.mjs');
    const run = promisify(execFile)(process.execPath, [main, '--port', '0', '--state', path]);
    const failure = await run.then(() => null, (error: { code: number; stderr: string }) => error);
    expect(failure?.code).toBe(1);
    const lines = failure!.stderr.trim().split('\n');
    expect(lines).toHaveLength(1);
    expect(lines[0]).toContain(path);
    expect(lines[0]).toContain('delete build/standin-session');
  });

  it('answers the update check with no newer release', async () => {
    const b = await startWithState();
    expect((await call(b, 'GET', '/launcher/updates/linux-x86_64/latest.json')).status).toBe(204);
  });
});
