// @vitest-environment node
// The back-end client against the loopback fake back end, through the fake
// native's HTTP plug-in and secret store.
import { describe, expect, it } from 'vitest';
import { ApiRequestError, apiRequest, backend } from '../../src/core/backend';
import { loadStoredSession, storeTokens, type StoredSession } from '../../src/core/session';
import { nativeOnWindow, useFakeBackend } from '../fake/harness';

// live.h: the fake native behind the page's bridge.
const live = useFakeBackend(nativeOnWindow);

/** A signed-in player: the account on the back end and its session in the secret store. */
function signIn(over: Record<string, unknown> = {}) {
  const user = live.fake.addUser({ nickname: 'Steve', ...over });
  const tokens = live.fake.issueTokens(user.id);
  const session: StoredSession = { ...tokens, expiresAt: Date.now() + 60_000, userId: user.id } as StoredSession;
  delete (session as Partial<{ expiresIn: number }>).expiresIn;
  live.h.session = JSON.stringify(session);
  return { user, session };
}

const stored = () => JSON.parse(live.h.session ?? 'null') as StoredSession | null;

async function failureOf(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error('expected a failure');
}

describe('answers', () => {
  it.each<[string, { status: number; body?: unknown }, unknown]>([
    ['204 gives null', { status: 204 }, null],
    ['an empty 200 gives null', { status: 200, body: '' }, null],
    ['a text 200 gives the text', { status: 200, body: 'pong' }, 'pong'],
  ])('%s', async (_label, fault, expected) => {
    live.fake.fault('GET', '/api/server/status', fault);
    await expect(apiRequest('/api/server/status')).resolves.toStrictEqual(expected);
  });

  it.each<[string, { status: number; body?: unknown }, Partial<ApiRequestError>]>([
    [
      'a 500 with an error object',
      { status: 500, body: { error: { code: 'db_down', message: 'База недоступна.', details: { retry: 5 } } } },
      { status: 500, code: 'db_down', message: 'База недоступна.', details: { retry: 5 } },
    ],
    [
      'a 502 web page',
      { status: 502, body: '<html><body>Bad gateway</body></html>' },
      { status: 502, code: 'internal_error', message: 'Request failed (502)' },
    ],
    ['an error object without texts', { status: 418, body: { error: {} } }, { code: 'internal_error', message: 'Request failed (418)' }],
  ])('%s fails as ApiRequestError', async (_label, fault, expected) => {
    live.fake.fault('GET', '/api/server/status', fault);
    const error = await failureOf(backend.getServerStatus());
    expect(error).toBeInstanceOf(ApiRequestError);
    expect(error).toBeInstanceOf(Error);
    expect(error).toMatchObject({ name: 'ApiRequestError', ...expected });
    if (!('details' in expected)) expect('details' in (error as object)).toBe(false);
  });

  it('passes a transport failure on as the plug-in error', async () => {
    live.fake.fault('GET', '/api/server/status', { drop: true });
    const error = await failureOf(backend.getServerStatus());
    expect(error).not.toBeInstanceOf(ApiRequestError);
    expect(String(error)).toMatch(/^error sending request/);
  });
});

describe('token renewal', () => {
  it('renews once for two requests that both meet a 401, and retries both with the new token', async () => {
    const { session } = signIn();
    live.fake.expireAccessTokens();
    const [profile, manifest] = await Promise.all([backend.getProfile(), backend.getManifest()]);
    expect(profile.nickname).toBe('Steve');
    expect(manifest.pack.minecraft).toBe('26.2');

    expect(live.fake.requests('POST', '/api/auth/refresh')).toHaveLength(1);
    expect(live.fake.requests('POST', '/api/auth/refresh')[0]!.authorization).toBeNull();
    expect(live.fake.requests('POST', '/api/auth/refresh')[0]!.body).toStrictEqual({ refreshToken: session.refreshToken });
    const renewed = stored()!;
    expect(renewed.userId).toBe(session.userId);
    expect(renewed.accessToken).not.toBe(session.accessToken);
    for (const path of ['/api/user/profile', '/api/client/manifest']) {
      expect(live.fake.requests('GET', path).map((r) => r.authorization)).toStrictEqual([
        `Bearer ${session.accessToken}`,
        `Bearer ${renewed.accessToken}`,
      ]);
    }
  });

  it('reports a second 401 after the retry, without renewing again', async () => {
    signIn();
    live.fake.fault('GET', '/api/user/profile', { status: 401, times: 2 });
    const error = await failureOf(backend.getProfile());
    expect(error).toMatchObject({ status: 401 });
    expect(live.fake.requests('GET', '/api/user/profile')).toHaveLength(2);
    expect(live.fake.requests('POST', '/api/auth/refresh')).toHaveLength(1);
  });

  it('starts a new renewal for a later 401', async () => {
    signIn();
    live.fake.expireAccessTokens();
    await backend.getProfile();
    live.fake.expireAccessTokens();
    await backend.getProfile();
    expect(live.fake.requests('POST', '/api/auth/refresh')).toHaveLength(2);
  });

  it.each<[string, { status?: number; drop?: boolean; body?: unknown }, boolean]>([
    ['400 clears the session', { status: 400 }, false],
    ['401 clears the session', { status: 401 }, false],
    ['403 clears the session', { status: 403 }, false],
    ['500 keeps it', { status: 500 }, true],
    ['429 keeps it', { status: 429 }, true],
    ['a dropped connection keeps it', { drop: true }, true],
    ['an unreadable answer keeps it', { status: 200, body: '<html>' }, true],
  ])('a failed renewal: %s; the caller sees the first 401', async (_label, fault, kept) => {
    const { session } = signIn();
    live.fake.expireAccessTokens();
    live.fake.fault('POST', '/api/auth/refresh', fault);
    const error = await failureOf(backend.getProfile());
    expect(error).toMatchObject({ name: 'ApiRequestError', status: 401, message: 'Требуется вход.' });
    expect(live.fake.requests('GET', '/api/user/profile')).toHaveLength(1);
    expect(stored()).toStrictEqual(kept ? session : null);
  });

  it('sends no Authorization without a session, and a 401 then finds nothing to renew', async () => {
    const error = await failureOf(backend.getProfile());
    expect(error).toMatchObject({ status: 401 });
    expect(live.fake.requests('GET', '/api/user/profile')[0]!.authorization).toBeNull();
    expect(live.fake.requests('POST', '/api/auth/refresh')).toHaveLength(0);
  });

  it('never renews for a request without auth', async () => {
    signIn();
    live.fake.fault('GET', '/api/news', { status: 401 });
    await expect(backend.listNews()).rejects.toMatchObject({ status: 401 });
    expect(live.fake.requests('GET', '/api/news')[0]!.authorization).toBeNull();
    expect(live.fake.requests('POST', '/api/auth/refresh')).toHaveLength(0);
  });
});

describe('what each method sends', () => {
  type Row = [string, () => Promise<unknown>, string, string, unknown, boolean];
  const rows: Row[] = [
    ['loginOffline', () => backend.loginOffline('Steve', 'pw', false, '#7c3bed'), 'POST', '/api/auth/offline', { nickname: 'Steve', password: 'pw', create: false, accent: '#7c3bed' }, false],
    ['loginOffline without accent', () => backend.loginOffline('Steve', 'pw', true, ''), 'POST', '/api/auth/offline', { nickname: 'Steve', password: 'pw', create: true }, false],
    ['loginMicrosoft', () => backend.loginMicrosoft('mc', '#000000'), 'POST', '/api/auth/microsoft', { minecraftAccessToken: 'mc', accent: '#000000' }, false],
    ['loginAdmin', () => backend.loginAdmin('Boss', 'pw', null), 'POST', '/api/auth/admin', { nickname: 'Boss', password: 'pw' }, false],
    ['changePassword', () => backend.changePassword({ newPassword: 'newpass' }), 'POST', '/api/auth/password', { newPassword: 'newpass' }, true],
    ['changePassword with current', () => backend.changePassword({ currentPassword: 'secret1', newPassword: 'newpass' }), 'POST', '/api/auth/password', { currentPassword: 'secret1', newPassword: 'newpass' }, true],
    ['resetPlayerPassword', () => backend.resetPlayerPassword('a/b c'), 'DELETE', '/api/admin/players/a%2Fb%20c/password', null, true],
    ['getProfile', () => backend.getProfile(), 'GET', '/api/user/profile', null, true],
    ['getManifest', () => backend.getManifest(), 'GET', '/api/client/manifest', null, true],
    ['getClientVersion', () => backend.getClientVersion(), 'GET', '/api/client/version', null, false],
    ['getServerStatus', () => backend.getServerStatus(), 'GET', '/api/server/status', null, false],
    ['getShop', () => backend.getShop(), 'GET', '/api/shop', null, true],
    ['buyCosmetic', () => backend.buyCosmetic('halo'), 'POST', '/api/shop/buy', { cosmeticId: 'halo' }, true],
    ['grantCoins', () => backend.grantCoins('Alex', -5), 'POST', '/api/admin/coins', { nickname: 'Alex', amount: -5, note: 'выдал админ' }, true],
    ['listPendingDonations', () => backend.listPendingDonations(), 'GET', '/api/admin/donations', null, true],
    ['assignDonation with coins', () => backend.assignDonation('a/b c', 'Alex', 50), 'POST', '/api/admin/donations/a%2Fb%20c/assign', { nickname: 'Alex', coins: 50 }, true],
    ['assignDonation with 0 coins', () => backend.assignDonation('d1', 'Alex', 0), 'POST', '/api/admin/donations/d1/assign', { nickname: 'Alex' }, true],
    ['getDonationAlertsStatus', () => backend.getDonationAlertsStatus(), 'GET', '/api/admin/donationalerts', null, true],
    ['connectDonationAlerts', () => backend.connectDonationAlerts(), 'POST', '/api/admin/donationalerts/connect', {}, true],
    ['pollDonationAlerts', () => backend.pollDonationAlerts(), 'POST', '/api/admin/donationalerts/poll', {}, true],
    ['listSkins', () => backend.listSkins(), 'GET', '/api/skin/library', null, true],
    ['applySkin', () => backend.applySkin('a/b c'), 'POST', '/api/skin/library/a%2Fb%20c/apply', {}, true],
    ['renameSkin', () => backend.renameSkin('a/b c', 'Новый'), 'PATCH', '/api/skin/library/a%2Fb%20c', { name: 'Новый' }, true],
    ['deleteSkin', () => backend.deleteSkin('a/b c'), 'DELETE', '/api/skin/library/a%2Fb%20c', null, true],
    ['uploadSkin', () => backend.uploadSkin(new Uint8Array([1, 2]), 's.png', 'slim'), 'POST', '/api/skin/upload?model=slim', null, true],
    ['createGameSession', () => backend.createGameSession(), 'POST', '/api/game/session', {}, true],
    ['getLaunchLock', () => backend.getLaunchLock(), 'GET', '/api/launch-lock', null, false],
    ['setLaunchLock', () => backend.setLaunchLock(true), 'PUT', '/api/admin/launch-lock', { locked: true }, true],
    ['setLaunchLock with message', () => backend.setLaunchLock(false, ' ремонт '), 'PUT', '/api/admin/launch-lock', { locked: false, message: ' ремонт ' }, true],
    ['listAllPlayers blank', () => backend.listAllPlayers('  '), 'GET', '/api/admin/players', null, true],
    ['listAllPlayers query', () => backend.listAllPlayers(' a&b '), 'GET', '/api/admin/players?q=a%26b', null, true],
    ['listNews', () => backend.listNews(), 'GET', '/api/news', null, false],
    ['createNews', () => backend.createNews({ title: 'T', body: 'B', imageUrl: null, pinned: false }), 'POST', '/api/news', { title: 'T', body: 'B', imageUrl: null, pinned: false }, true],
    ['updateNews', () => backend.updateNews('a/b c', { pinned: true }), 'PATCH', '/api/news/a%2Fb%20c', { pinned: true }, true],
    ['deleteNews', () => backend.deleteNews('a/b c'), 'DELETE', '/api/news/a%2Fb%20c', null, true],
    ['listFriends', () => backend.listFriends(), 'GET', '/api/friends', null, true],
    ['sendFriendRequest', () => backend.sendFriendRequest('Alex'), 'POST', '/api/friends/requests', { nickname: 'Alex' }, true],
    ['respondFriendRequest', () => backend.respondFriendRequest('a/b c', false), 'POST', '/api/friends/a%2Fb%20c/respond', { accept: false }, true],
    ['removeFriend', () => backend.removeFriend('a/b c'), 'DELETE', '/api/friends/a%2Fb%20c', null, true],
    ['heartbeat', () => backend.heartbeat('#7c3bed', 'in_menu', false), 'POST', '/api/presence/heartbeat', { accent: '#7c3bed', activity: 'in_menu', invisible: false }, true],
    ['heartbeat, nothing but invisible', () => backend.heartbeat('', null, true), 'POST', '/api/presence/heartbeat', { invisible: true }, true],
    ['logout', () => backend.logout(), 'POST', '/api/auth/logout', 'refresh token', false],
  ];

  it.each(rows)('%s', async (_label, call, method, url, body, auth) => {
    const { session } = signIn();
    await call().catch(() => undefined);
    const sent = live.fake.requests().filter((r) => r.url !== '/api/auth/refresh');
    expect(sent).toHaveLength(1);
    const request = sent[0]!;
    expect(request.method).toBe(method);
    expect(request.url).toBe(url);
    if (body === 'refresh token') expect(request.body).toStrictEqual({ refreshToken: session.refreshToken });
    else if (url.startsWith('/api/skin/upload')) expect(request.contentType).toMatch(/^multipart\/form-data; boundary=/);
    else expect(request.body).toStrictEqual(body);
    if (body !== null && !url.startsWith('/api/skin/upload')) expect(request.contentType).toBe('application/json');
    expect(request.authorization).toBe(auth ? `Bearer ${session.accessToken}` : null);
  });

  it('declares the 36 calls of the front end', () => {
    expect(Object.keys(backend)).toHaveLength(36);
  });

  it('sends the upload\'s bytes untouched, also on the retry after a 401', async () => {
    signIn();
    const bytes = new Uint8Array(Array.from({ length: 300 }, (_, i) => (i * 7) % 256));
    live.fake.fault('POST', '/api/skin/upload', { status: 401 });
    await backend.uploadSkin(bytes, 'мой скин.png', 'classic').catch(() => undefined);
    const sent = live.fake.requests('POST', '/api/skin/upload');
    expect(sent).toHaveLength(2);
    for (const request of sent) {
      const form = await new Response(new Uint8Array(request.raw), {
        headers: { 'content-type': request.contentType ?? '' },
      }).formData();
      const skin = form.get('skin') as File;
      expect(skin.name).toBe('мой скин.png');
      expect(skin.type).toBe('image/png');
      expect(new Uint8Array(await skin.arrayBuffer())).toStrictEqual(bytes);
      expect([...form.keys()]).toStrictEqual(['skin']);
    }
    expect(sent[1]!.authorization).not.toBe(sent[0]!.authorization);
  });
});

describe('sign-in and sign-out', () => {
  it('stores the session before the sign-in returns', async () => {
    live.fake.addUser({ nickname: 'Steve', password: 'secret1' });
    const before = Date.now();
    const answer = await backend.loginOffline('Steve', 'secret1', false);
    const session = stored()!;
    expect(session).toMatchObject({
      accessToken: answer.tokens.accessToken,
      refreshToken: answer.tokens.refreshToken,
      userId: answer.user.id,
    });
    expect(session.expiresAt).toBeGreaterThanOrEqual(before + answer.tokens.expiresIn * 1000);
    expect(Object.keys(session).sort()).toStrictEqual(['accessToken', 'expiresAt', 'refreshToken', 'userId']);
  });

  it('fails the sign-in with the secret store\'s text', async () => {
    live.fake.addUser({ nickname: 'Steve', password: 'secret1' });
    live.h.fail('secure_store_session', 'The keychain is locked.');
    await expect(backend.loginOffline('Steve', 'secret1', false)).rejects.toBe('The keychain is locked.');
  });

  it('refuses a taken nickname with 409', async () => {
    live.fake.addUser({ nickname: 'Steve' });
    await expect(backend.loginOffline('steve', 'secret1', true)).rejects.toMatchObject({ status: 409 });
    expect(live.h.session).toBeNull();
  });

  it('logout revokes the refresh token and clears the session', async () => {
    const { session } = signIn();
    await backend.logout();
    expect(live.h.session).toBeNull();
    expect(live.fake.state.refreshTokens.has(session.refreshToken)).toBe(false);
  });

  it('logout clears the session even when the request fails, and reports the failure', async () => {
    signIn();
    live.fake.fault('POST', '/api/auth/logout', { drop: true });
    await expect(backend.logout()).rejects.toMatch(/^error sending request/);
    expect(live.h.session).toBeNull();
  });

  it('logout without a session sends nothing and still clears the store', async () => {
    live.h.session = '{}';
    await backend.logout();
    expect(live.fake.requests()).toHaveLength(0);
    expect(live.h.callsOf('secure_clear_session')).toHaveLength(1);
  });
});

describe('the stored session', () => {
  it.each([
    ['null', 'null'],
    ['a list', '[]'],
    ['an empty object', '{}'],
    ['a text expiry', JSON.stringify({ accessToken: 'a', refreshToken: 'r', expiresAt: '123', userId: 'u' })],
    ['a missing user id', JSON.stringify({ accessToken: 'a', refreshToken: 'r', expiresAt: 1 })],
    ['broken JSON', '{"accessToken":'],
    ['an empty text', ''],
  ])('%s loads as none and is left in place', async (_label, text) => {
    live.h.session = text;
    await expect(loadStoredSession()).resolves.toBeNull();
    expect(live.h.session).toBe(text);
    expect(live.h.callsOf('secure_clear_session')).toHaveLength(0);
  });

  it('uses a session whose expiry has passed until the back end says 401', async () => {
    const { session } = signIn();
    const old = { ...session, expiresAt: 5 };
    live.h.session = JSON.stringify(old);
    await expect(loadStoredSession()).resolves.toStrictEqual(old);
    await backend.getProfile();
    expect(live.fake.requests('GET', '/api/user/profile')[0]!.authorization).toBe(`Bearer ${session.accessToken}`);
    expect(live.fake.requests('POST', '/api/auth/refresh')).toHaveLength(0);
  });

  it('computes the expiry from the clock it is given', async () => {
    const session = await storeTokens({ accessToken: 'a', refreshToken: 'r', expiresIn: 90 }, 'u1', () => 1_000);
    expect(session).toStrictEqual({ accessToken: 'a', refreshToken: 'r', expiresAt: 91_000, userId: 'u1' });
    expect(stored()).toStrictEqual(session);
  });
});
