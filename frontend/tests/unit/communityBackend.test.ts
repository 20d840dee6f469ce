// @vitest-environment node
// The fake back end's community routes, reached through the real back-end
// client and the fake native's HTTP plug-in, as the screens reach them.
import { describe, expect, it } from 'vitest';
import { ApiRequestError, backend } from '../../src/core/backend';
import { communityOf } from '../backend/community.mjs';
import type { FakeBackend } from '../backend/server.mjs';
import { nativeOnWindow, useFakeBackend } from '../fake/harness';
import { skinPng } from '../fake/skinPng';

// live.h: the fake native behind the page's bridge.
const live = useFakeBackend(nativeOnWindow);

function signIn(seed: Parameters<FakeBackend['addUser']>[0]) {
  const user = live.fake.addUser(seed);
  const { accessToken, refreshToken } = live.fake.issueTokens(user.id);
  live.h.session = JSON.stringify({ accessToken, refreshToken, expiresAt: Date.now() + 60_000, userId: user.id });
  return user;
}

async function refusal(promise: Promise<unknown>): Promise<ApiRequestError> {
  try {
    await promise;
  } catch (error) {
    if (error instanceof ApiRequestError) return error;
    throw error;
  }
  throw new Error('expected a refusal');
}

describe('the skin library', () => {
  it('takes a multipart upload, wears it, and serves the picture to anyone', async () => {
    const user = signIn({ nickname: 'Steve' });
    const png = skinPng();
    await backend.uploadSkin(new Uint8Array(png), 'steve.png', 'slim');
    const [sent] = live.fake.requests('POST', '/api/skin/upload');
    expect(sent?.contentType).toMatch(/^multipart\/form-data; boundary=/);

    const { skins } = await backend.listSkins();
    expect(skins).toStrictEqual([{ id: expect.any(String), name: 'steve', url: user.skinUrl, model: 'slim', active: true }]);
    expect(await backend.getProfile()).toMatchObject({ skinUrl: skins[0]!.url, skinModel: 'slim' });

    const picture = await fetch(skins[0]!.url.replace('http://127.0.0.1:8080', live.fake.origin));
    expect(picture.headers.get('content-type')).toBe('image/png');
    expect(picture.headers.get('access-control-allow-origin')).toBe('*');
    expect(Buffer.from(await picture.arrayBuffer()).equals(png)).toBe(true);
  });

  it('keeps the newest 24; renames, applies and deletes; the worn one cannot be deleted', async () => {
    signIn({ nickname: 'Steve' });
    for (let i = 0; i < 26; i++) await backend.uploadSkin(new Uint8Array(skinPng()), `s${i}.png`, 'classic');
    let { skins } = await backend.listSkins();
    expect(skins.map((s) => s.name)).toStrictEqual(Array.from({ length: 24 }, (_, i) => `s${i + 2}`));

    const [first, second] = skins;
    expect((await backend.renameSkin(first!.id, '  Рыцарь ')).skins[0]?.name).toBe('Рыцарь');
    ({ skins } = await backend.applySkin(second!.id));
    expect(skins.filter((s) => s.active).map((s) => s.id)).toStrictEqual([second!.id]);
    expect((await refusal(backend.deleteSkin(second!.id))).status).toBe(409);
    expect((await backend.deleteSkin(first!.id)).skins).toHaveLength(23);
  });

  it.each([
    ['too large', Buffer.concat([skinPng(), Buffer.alloc(262_145)]), 413],
    ['not a PNG', Buffer.from('GIF89a not a png'), 400],
  ])('refuses a picture that is %s', async (_label, bytes, status) => {
    signIn({ nickname: 'Steve' });
    expect((await refusal(backend.uploadSkin(new Uint8Array(bytes), 'x.png', 'classic'))).status).toBe(status);
  });
});

describe('the shop and coins', () => {
  it('buys with enough coins and refuses with a message when short', async () => {
    const user = signIn({ nickname: 'Steve' });
    communityOf(live.fake.state).coins.set(user.id, 60);
    const shop = await backend.getShop();
    expect(shop).toMatchObject({ coins: 60, nickname: 'Steve' });
    expect(shop.items.find((i) => i.price === 0)?.owned).toBe(true);

    expect((await backend.buyCosmetic('pumpkin'))?.coins).toBe(10);
    const short = await refusal(backend.buyCosmetic('cat_ears'));
    expect([short.status, short.message]).toStrictEqual([402, 'Не хватает монеток: нужно 80, у вас 10.']);
  });

  it('administrators grant and take coins and credit donations; everyone else gets 403', async () => {
    const steve = live.fake.addUser({ nickname: 'Steve' });
    const c = communityOf(live.fake.state);
    c.donations.push(
      { id: 'd/1', amount: 150.5, currency: 'RUB', username: 'x', message: '', reason: 'nickname' },
      { id: 'd2', amount: 5, currency: 'USD', username: '', message: '', reason: 'currency' },
    );
    signIn({ nickname: 'Player' });
    const adminCalls = [
      () => backend.grantCoins('Steve', 10),
      () => backend.listPendingDonations(),
      () => backend.assignDonation('d2', 'Steve', 5),
      () => backend.getDonationAlertsStatus(),
      () => backend.connectDonationAlerts(),
      () => backend.pollDonationAlerts(),
      () => backend.listAllPlayers(''),
      () => backend.resetPlayerPassword(steve.id),
      () => backend.setLaunchLock(true, 'x'),
    ];
    for (const call of adminCalls) expect((await refusal(call())).status).toBe(403);

    signIn({ nickname: 'Boss', role: 'admin' });
    expect(await backend.grantCoins('steve', 100)).toStrictEqual({ nickname: 'Steve', coins: 100 });
    expect(await backend.grantCoins('Steve', -50)).toStrictEqual({ nickname: 'Steve', coins: 50 });
    expect((await refusal(backend.grantCoins('Nobody', 5))).message).toBe('Игрок не найден.');
    expect((await refusal(backend.assignDonation('d2', 'Steve'))).status).toBe(400);
    await backend.assignDonation('d/1', 'Steve');
    await backend.assignDonation('d2', 'Steve', 400);
    expect(c.coins.get(steve.id)).toBe(50 + 150 + 400);
    expect((await backend.listPendingDonations()).donations).toStrictEqual([]);
    expect((await backend.pollDonationAlerts()).lastPollAt).toEqual(expect.any(String));
  });
});

describe('administrators', () => {
  it('see every player with the real presence and the colour from heartbeats, searched by nickname', async () => {
    const now = Date.now();
    live.fake.addUser({ nickname: 'Ghost', invisible: true, activity: 'in_game', lastHeartbeatAt: now });
    live.fake.addUser({ nickname: 'Gone', lastHeartbeatAt: now - 3_600_000 });
    signIn({ nickname: 'Boss', role: 'admin' });
    await backend.heartbeat('#a1b2c3', 'in_menu', false);

    const all = await backend.listAllPlayers('  ');
    expect(live.fake.requests('GET', '/api/admin/players')[0]?.url).toBe('/api/admin/players');
    expect([all.total, all.online]).toStrictEqual([3, 2]);
    expect(all.players.map((p) => [p.nickname, p.activity, p.online, p.accentColor ?? null])).toStrictEqual([
      ['Ghost', 'in_game', true, null],
      ['Gone', 'offline', false, null],
      ['Boss', 'in_menu', true, '#a1b2c3'],
    ]);
    expect((await backend.listAllPlayers(' G ')).players.map((p) => p.nickname)).toStrictEqual(['Ghost', 'Gone']);
  });

  it('reset nickname passwords only, and close the launch with a message players read', async () => {
    const steve = live.fake.addUser({ nickname: 'Steve' });
    const notch = live.fake.addUser({ nickname: 'Notch', accountType: 'microsoft', password: null });
    signIn({ nickname: 'Boss', role: 'admin' });
    await backend.resetPlayerPassword(steve.id);
    expect(steve.password).toBeNull();
    expect((await refusal(backend.resetPlayerPassword(notch.id))).status).toBe(400);

    expect(await backend.setLaunchLock(true, '  Техработы ')).toStrictEqual({ locked: true, message: 'Техработы' });
    expect(await backend.setLaunchLock(false)).toStrictEqual({ locked: false, message: 'Техработы' });
    expect(await backend.getLaunchLock()).toStrictEqual({ locked: false, message: 'Техработы' });
    expect((await refusal(backend.setLaunchLock(true, 'x'.repeat(301)))).status).toBe(400);
  });
});

describe('seeding through the control route', () => {
  it('gives coins by nickname, waiting donations and the donation service status', async () => {
    const seed = {
      users: [{ nickname: 'Boss', role: 'admin' }],
      coins: { boss: 75, Nobody: 5 },
      donations: [{ id: 'd1', amount: 10, currency: 'RUB', username: 'x', message: '', reason: 'nickname' }],
      donationAlerts: { configured: false },
    };
    const res = await fetch(`${live.fake.origin}/__test/seed`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(seed),
    });
    expect(res.status).toBe(200);
    const boss = [...live.fake.state.users.values()].find((u) => u.nickname === 'Boss')!;
    const { accessToken, refreshToken } = live.fake.issueTokens(boss.id);
    live.h.session = JSON.stringify({ accessToken, refreshToken, expiresAt: Date.now() + 60_000, userId: boss.id });
    expect((await backend.getShop()).coins).toBe(75);
    expect((await backend.listPendingDonations()).donations.map((d) => d.id)).toStrictEqual(['d1']);
    expect((await backend.getDonationAlertsStatus()).configured).toBe(false);
  });
});
