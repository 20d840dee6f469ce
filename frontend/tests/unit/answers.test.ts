// @vitest-environment node
// The back end's answers as the screens get them, whatever their shape, and a
// sign-in answer that cannot be used is never stored.
import { describe, expect, it } from 'vitest';
import { backend, unreadableSignInText } from '../../src/core/backend';
import {
  readCoinGrant,
  readDonations,
  readFriends,
  readLaunchLock,
  readManifest,
  readNews,
  readPlayers,
  readServerStatus,
  readShop,
  readSkinLibrary,
  readUser,
  unreadableCountText,
} from '../../src/core/answers';
import { nativeOnWindow, useFakeBackend } from '../fake/harness';

const huge = 'x'.repeat(20_000);
const tooBig = 2 ** 64 - 1;

describe('reading answers', () => {
  it.each<[string, () => unknown, unknown]>([
    ['a profile that is null', () => readUser(null), { id: '', nickname: '', accountType: 'offline', offlineUuid: '', skinUrl: null, skinModel: 'classic' }],
    [
      'a profile of wrong types, extra keys kept',
      () => readUser({ id: 7, nickname: 12345, accountType: 'alien', role: ['admin'], hasPassword: 'no', skinUrl: 'javascript:x', coins: 3 }),
      { id: '7', nickname: '12345', accountType: 'offline', offlineUuid: '', skinUrl: null, skinModel: 'classic', coins: 3 },
    ],
    [
      'a profile as sent',
      () => readUser({ id: 'u', nickname: 'Steve', accountType: 'microsoft', hasPassword: false, role: 'admin', offlineUuid: 'o', skinUrl: 'https://s/x.png', skinModel: 'slim' }),
      { id: 'u', nickname: 'Steve', accountType: 'microsoft', hasPassword: false, role: 'admin', offlineUuid: 'o', skinUrl: 'https://s/x.png', skinModel: 'slim' },
    ],
    ['friends that are missing', () => readFriends(undefined), { friends: [], incoming: [], outgoing: [] }],
    [
      'friends of the wrong shape: no id, a repeated id, no user',
      () => readFriends({ friends: [null, 7, { id: 'f' }, { id: 'f', user: { nickname: 'B' } }, { id: 3, user: { nickname: 9, online: 'yes', activity: 'В лобби', lastSeenAt: 5 } }], incoming: 'x' }),
      {
        friends: [
          { id: 'f', user: { nickname: '', online: false } },
          { id: '3', user: { nickname: '9', online: false, lastSeenAt: '5' } },
        ],
        incoming: [],
        outgoing: [],
      },
    ],
    [
      'a friend online with the activity "offline" keeps it',
      () => readFriends({ friends: [{ id: 'f', user: { nickname: 'Alex', online: true, activity: 'offline' } }] }).friends,
      [{ id: 'f', user: { nickname: 'Alex', online: true, activity: 'offline' } }],
    ],
    ['a server status that is null', () => readServerStatus(null), { online: false, latencyMs: null }],
    [
      'a server status with text and negative numbers for counts',
      () => readServerStatus({ online: 'yes', players: { online: '5', max: 20 }, motd: { t: 1 }, latencyMs: -4 }),
      { online: false, latencyMs: null },
    ],
    [
      'a server status as sent',
      () => readServerStatus({ online: true, players: { online: 3, max: 20 }, motd: huge, latencyMs: 12.6 }),
      { online: true, players: { online: 3, max: 20 }, motd: huge, latencyMs: 12 },
    ],
    ['news in a list, not an object', () => readNews([{ id: 'n' }]), { items: [] }],
    [
      'news of wrong types',
      () => readNews({ items: [{ id: 'n', title: 42, body: null, imageUrl: 'file:///etc/passwd', pinned: 'yes', createdAt: tooBig, author: {} }] }),
      { items: [{ id: 'n', title: '42', body: '', imageUrl: null, pinned: false, createdAt: '18446744073709552000', updatedAt: '18446744073709552000' }] },
    ],
    [
      'a shop with text and negative numbers for counts',
      () => readShop({ coins: '99', nickname: 5, items: [{ id: 'w', slot: 9, price: '150', owned: 'true' }, { id: 'p', price: -1 }] }),
      { coins: 0, nickname: '5', donateUrl: '', items: [{ id: 'w', slot: '9', price: 0, owned: false }, { id: 'p', slot: '', price: 0, owned: false }] },
    ],
    [
      'skins of the wrong shape',
      () => readSkinLibrary({ skins: [{ id: 's', name: huge, url: 7, model: 'huge', active: 1 }, 'junk'] }),
      { skins: [{ id: 's', name: huge, url: '', model: 'classic', active: false }] },
    ],
    ['a launch lock of wrong types', () => readLaunchLock({ locked: 'true', message: 12 }), { locked: false, message: '12' }],
    [
      'players with unknown kinds, and counts that are not counts',
      () => readPlayers({ players: [{ id: 'p', nickname: null, activity: 'В лобби', online: true, accentColor: 5, lastSeenAt: {} }], total: 'many', online: -1 }),
      {
        players: [{ id: 'p', nickname: '', role: '', accountType: 'offline', invisible: false, online: true, activity: null, lastSeenAt: null, accentColor: '5' }],
        total: 1,
        online: 1,
      },
    ],
  ])('%s', (_label, read, expected) => {
    expect(read()).toStrictEqual(expected);
  });

  it.each<[string, () => unknown, unknown]>([
    ['a balance as large as the back end holds', () => readShop({ coins: 99_999_999_900_394 }).coins, 99_999_999_900_394],
    ['a grant\'s new balance', () => readCoinGrant({ nickname: 'Steve', coins: Number.MAX_SAFE_INTEGER }), { nickname: 'Steve', coins: Number.MAX_SAFE_INTEGER }],
    ['a server with more players than any has', () => readServerStatus({ online: true, players: { online: 20_000_000, max: 30_000_000 } }).players, { online: 20_000_000, max: 30_000_000 }],
    ['a donation of a large sum', () => readDonations({ donations: [{ id: 'd', amount: -1e15 }] }).donations[0]!.amount, -1e15],
  ])('shows a count it can read whole: %s', (_label, read, expected) => {
    expect(read()).toStrictEqual(expected);
  });

  it.each<[string, () => unknown]>([
    ['a balance', () => readShop({ coins: tooBig, items: [] })],
    ['a price', () => readShop({ coins: 5, items: [{ id: 'w', price: 2 ** 53 + 2 }] })],
    ['a grant\'s new balance', () => readCoinGrant({ nickname: 'Steve', coins: 1e400 })],
    ['a count of players', () => readPlayers({ players: [], total: tooBig })],
    ['a donation', () => readDonations({ donations: [{ id: 'd', amount: -tooBig }] })],
  ])('fails an answer with a count past what it reads exactly, never shows it as another: %s', (_label, read) => {
    expect(read).toThrow(unreadableCountText);
  });

  // A status is only shown: what it cannot read is left out, the rest still shows.
  it.each<[string, unknown, unknown]>([
    [
      'an unreadable ping',
      { online: true, players: { online: 3, max: 20 }, motd: 'Привет', latencyMs: tooBig },
      { online: true, players: { online: 3, max: 20 }, motd: 'Привет', latencyMs: null },
    ],
    [
      'an unreadable count of players',
      { online: true, players: { online: 3, max: tooBig }, motd: 'Привет', latencyMs: 12 },
      { online: true, motd: 'Привет', latencyMs: 12 },
    ],
  ])('a server status with %s keeps the rest', (_label, answer, expected) => {
    expect(readServerStatus(answer)).toStrictEqual(expected);
  });

  it('keeps at most 1000 entries of a list, but every player of the administrators\' list', () => {
    const friends = Array.from({ length: 5000 }, (_, i) => ({ id: `f${i}`, user: { nickname: `n${i}` } }));
    expect(readFriends({ friends }).friends).toHaveLength(1000);
    const players = Array.from({ length: 1500 }, (_, i) => ({ id: `p${i}`, nickname: `n${i}` }));
    expect(readPlayers({ players, total: 1500 }).players).toHaveLength(1500);
  });

});

describe('reading the client manifest', () => {
  const server = { host: 'play', port: 25565, name: 'Zarvo' };
  const pack = (loader: unknown, over: Record<string, unknown> = {}) =>
    readManifest({ modpack: { id: 'z', name: 'Z', version: '1', minecraft: '26.2', loader, server, ...over } }).pack;
  const fabric = { type: 'fabric', version: '0.17.2' };

  // Every form the native reader accepts gives PLAY the same loader.
  it.each<[string, unknown, unknown]>([
    ['the word', { type: 'fabric', version: '0.17.2' }, fabric],
    ['the one-key object', { type: { fabric: null }, version: '0.17.2' }, fabric],
    ['the array form', ['fabric', '0.17.2'], fabric],
    ['the array form with the object', [{ fabric: null }, '0.17.2'], fabric],
    ['no version', ['neoforge'], { type: 'neoforge', version: null }],
    ['a word of another case', { type: 'Fabric' }, { type: 'vanilla', version: null }],
    ['an object of two keys', { type: { fabric: null, forge: null } }, { type: 'vanilla', version: null }],
    ['an object whose value is not null', { type: { fabric: '1' } }, { type: 'vanilla', version: null }],
  ])('loader: %s', (_label, loader, expected) => {
    expect(pack(loader).loader).toStrictEqual(expected);
  });

  it('reads the manifest, its pack and its server in the array form', () => {
    const served = [1, ['z', 'Z', '1', '26.2', [{ quilt: null }, '0.29'], ['play', 25566, 'Main']], []];
    expect(readManifest(served).pack).toStrictEqual({
      minecraft: '26.2',
      loader: { type: 'quilt', version: '0.29' },
      server: { host: 'play', port: 25566, name: 'Main', endpoints: [] },
    });
  });

  // Entries are counted as listed; only a value that is no address record at all is left out.
  it.each<[string, unknown, unknown]>([
    ['none', undefined, []],
    ['a list that is no list', { host: 'x', port: 1 }, []],
    ['null', null, []],
    ['text', 'a:25565', []],
    [
      'entries without a host or a port, and values that are no entry',
      [null, 'a:1', 7, ['a', 1], { host: 'a' }, { port: 0, label: 'Main EU' }, { host: '', port: 2 }, { host: 'd', port: 25566, label: 'D', region: null }],
      [{ host: 'a' }, { port: 0, label: 'Main EU' }, { host: '', port: 2 }, { host: 'd', port: 25566, label: 'D', region: null }],
    ],
    ['fields of another type are absent', [{ host: 5, port: '1', label: 7, region: {} }, { host: 'b', port: 70000 }], [{}, { host: 'b', port: 70000 }]],
  ])('endpoints: %s', (_label, endpoints, expected) => {
    expect(pack(fabric, { server: { ...server, endpoints } }).server?.endpoints).toStrictEqual(expected);
  });

  it.each<[string, unknown]>([
    ['an object', { schemaVersion: 1, modpack: { id: 'zarvo', minecraft: '26.2' }, files: [{ path: 'mods/a.jar' }], extra: { kept: true } }],
    ['null', null],
    ['text', 'Bad Gateway'],
    ['a number', 7],
    ['a list', [1]],
  ])('hands the sync the manifest as served: %s', (_label, served) => {
    expect(readManifest(served).served).toStrictEqual(served);
    expect(readManifest(served).pack.server).toBeNull();
  });
});

describe('a sign-in answer that cannot be used', () => {
  const live = useFakeBackend(nativeOnWindow);

  it.each<[string, unknown]>([
    ['null', 'null'],
    ['no tokens', { user: { id: 'u', nickname: 'Steve' } }],
    ['a lifetime that is text', { tokens: { accessToken: 'a', refreshToken: 'r', expiresIn: '3600' }, user: { id: 'u' } }],
    ['a user without id', { tokens: { accessToken: 'a', refreshToken: 'r', expiresIn: 3600 }, user: { nickname: 'Steve' } }],
    ['a user that is a list', { tokens: { accessToken: 'a', refreshToken: 'r', expiresIn: 3600 }, user: [{ id: 'u' }] }],
  ])('%s: fails with a clear text and stores nothing', async (_label, body) => {
    live.fake.fault('POST', '/api/auth/offline', { status: 200, body });
    await expect(backend.loginOffline('Steve', 'secret1', false)).rejects.toThrow(unreadableSignInText);
    expect(live.h.session).toBeNull();
  });
});

describe('a count the page cannot read exactly', () => {
  const live = useFakeBackend(nativeOnWindow);

  // The server has made the change: its answer reads as made, without figures, never as a failure.
  it.each<[string, string, () => Promise<unknown>, string, string, unknown]>([
    [
      'a coin grant',
      '/api/admin/coins',
      () => backend.grantCoins('Steve', 99_999_999_999_999),
      '{"nickname":"Steve","coins":99999999999999999999}',
      '{"nickname":"Steve","coins":99999999900394}',
      { nickname: 'Steve', coins: 99_999_999_900_394 },
    ],
    [
      'a purchase',
      '/api/shop/buy',
      () => backend.buyCosmetic('wings'),
      '{"coins":5,"nickname":"Steve","donateUrl":"","items":[{"id":"wings","slot":"back","price":99999999999999999999,"owned":true}]}',
      '{"coins":5,"nickname":"Steve","donateUrl":"","items":[]}',
      { coins: 5, nickname: 'Steve', donateUrl: '', items: [] },
    ],
  ])('%s', async (_label, path, call, unreadable, readable, read) => {
    live.fake.fault('POST', path, { status: 200, body: unreadable });
    await expect(call()).resolves.toBeNull();
    live.fake.fault('POST', path, { status: 200, body: readable });
    await expect(call()).resolves.toStrictEqual(read);
  });
});

describe('a profile or a password change without a usable user', () => {
  const live = useFakeBackend(nativeOnWindow);

  it.each<[string, string, string, () => Promise<unknown>, unknown]>([
    ['a profile that is text', 'GET', '/api/user/profile', () => backend.getProfile(), 'Steve'],
    ['a profile that is a list', 'GET', '/api/user/profile', () => backend.getProfile(), [{ id: 'u', nickname: 'Steve' }]],
    ['a profile without id', 'GET', '/api/user/profile', () => backend.getProfile(), { nickname: 'Steve' }],
    ['a password change without user', 'POST', '/api/auth/password', () => backend.changePassword({ newPassword: 'secret22' }), {}],
    ['a password change whose user is null', 'POST', '/api/auth/password', () => backend.changePassword({ newPassword: 'secret22' }), { user: null }],
  ])('%s is refused', async (_label, method, path, call, body) => {
    live.fake.fault(method, path, { status: 200, body });
    await expect(call()).rejects.toThrow(unreadableSignInText);
  });
});
