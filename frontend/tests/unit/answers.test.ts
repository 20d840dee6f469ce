// @vitest-environment node
// The back end's answers as the screens get them, whatever their shape, and a
// sign-in answer that cannot be used is never stored.
import { describe, expect, it } from 'vitest';
import { backend, unreadableSignInText } from '../../src/core/backend';
import {
  readFriends,
  readLaunchLock,
  readNews,
  readPlayers,
  readServerStatus,
  readShop,
  readSkinLibrary,
  readUser,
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
    ['a server status that is null', () => readServerStatus(null), { online: false, latencyMs: null }],
    [
      'a server status with text for numbers and numbers out of range',
      () => readServerStatus({ online: 'yes', players: { online: '5', max: tooBig }, motd: { t: 1 }, latencyMs: tooBig }),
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
      'a shop with text for numbers and a balance out of range',
      () => readShop({ coins: tooBig, nickname: 5, items: [{ id: 'w', slot: 9, price: '150', owned: 'true' }, { id: 'p', price: -1 }] }),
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

  it('keeps at most 1000 entries of a list', () => {
    const friends = Array.from({ length: 5000 }, (_, i) => ({ id: `f${i}`, user: { nickname: `n${i}` } }));
    expect(readFriends({ friends }).friends).toHaveLength(1000);
  });
});

describe('a sign-in answer that cannot be used', () => {
  const live = useFakeBackend(nativeOnWindow);

  it.each<[string, unknown]>([
    ['null', 'null'],
    ['no tokens', { user: { id: 'u', nickname: 'Steve' } }],
    ['a lifetime that is text', { tokens: { accessToken: 'a', refreshToken: 'r', expiresIn: '3600' }, user: { id: 'u' } }],
    ['a user without id', { tokens: { accessToken: 'a', refreshToken: 'r', expiresIn: 3600 }, user: { nickname: 'Steve' } }],
  ])('%s: fails with a clear text and stores nothing', async (_label, body) => {
    live.fake.fault('POST', '/api/auth/offline', { status: 200, body });
    await expect(backend.loginOffline('Steve', 'secret1', false)).rejects.toThrow(unreadableSignInText);
    expect(live.h.session).toBeNull();
  });
});
