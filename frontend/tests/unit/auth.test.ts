// Sign-in flows, sign-out and the start-up sequence.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DeviceCodeStart, McSession, PollResult } from '../../src/core/nativeTypes';
import type { FakeBackend } from '../backend/server.mjs';
import { storeSession, useFakeBackend, type Harness } from '../fake/harness';

const live = useFakeBackend();
let fake: FakeBackend;
let h: Harness;
beforeEach(() => {
  ({ fake, h } = live);
});
afterEach(() => {
  vi.useRealTimers();
});

const auth = () => h.store.getState().auth;
const toast = () => h.store.getState().ui.toast;

describe('nickname sign-in', () => {
  it.each<[string, boolean, string]>([
    ['creates an account', true, 'Аккаунт Steve создан.'],
    ['welcomes back', false, 'С возвращением, Steve.'],
  ])('%s', async (_label, create, text) => {
    if (!create) fake.addUser({ nickname: 'Steve', password: 'secret1' });
    await h.store.getState().loginOffline('Steve', 'secret1', create);
    expect(auth()).toMatchObject({ status: 'authenticated', error: null, msa: null, user: { nickname: 'Steve' } });
    expect(toast()).toStrictEqual({ kind: 'success', message: text });
    expect(h.store.getState().ui.screen).toBe('home');
    expect(fake.requests('POST', '/api/auth/offline')[0]!.body).toMatchObject({ accent: '#7c3bed' });
    expect(JSON.stringify(h.store.getState())).not.toContain(JSON.parse(h.native.session!).accessToken);
  });

  it.each<[string, () => Promise<void>, string]>([
    ['a nickname already taken', () => h.store.getState().loginOffline('Steve', 'secret1', true), 'Этот ник уже занят.'],
    ['a wrong password', () => h.store.getState().loginOffline('Steve', 'wrong-1', false), 'Неверный ник или пароль.'],
    ['an administrator refused', () => h.store.getState().loginAdmin('Steve', 'secret1'), 'Недостаточно прав.'],
  ])('shows %s as the error note and as an error toast', async (_label, signIn, text) => {
    fake.addUser({ nickname: 'Steve', password: 'secret1' });
    await signIn();
    expect(auth()).toMatchObject({ status: 'unauthenticated', error: text, user: null });
    expect(toast()).toStrictEqual({ kind: 'error', message: text });
    expect(h.store.getState().ui.screen).toBe('auth');
  });

  it('fails with the secret store\'s text', async () => {
    fake.addUser({ nickname: 'Steve', password: 'secret1' });
    h.native.fail('secure_store_session', 'The keychain is locked.');
    await h.store.getState().loginOffline('Steve', 'secret1', false);
    expect(auth()).toMatchObject({ status: 'unauthenticated', error: 'The keychain is locked.' });
  });

  it('signs an administrator in with the trimmed nickname', async () => {
    fake.addUser({ nickname: 'Boss', role: 'admin', password: 'secret1' });
    await h.store.getState().loginAdmin('  Boss ', 'secret1');
    expect(toast()).toStrictEqual({ kind: 'success', message: 'Вход администратора: Boss.' });
    expect(fake.requests('POST', '/api/auth/admin')[0]!.body).toMatchObject({ nickname: 'Boss' });
  });
});

describe('password', () => {
  it('opens the gate for a nickname account without password, and sets one sending only the new password', async () => {
    const { needsPassword } = h.mod;
    storeSession(fake, h.native, { nickname: 'Steve', password: null });
    await h.store.getState().refreshProfile();
    expect(needsPassword(h.store.getState())).toBe(true);
    await expect(h.store.getState().changePassword('', 'newpass1')).resolves.toBe(true);
    expect(fake.requests('POST', '/api/auth/password')[0]!.body).toStrictEqual({ newPassword: 'newpass1' });
    expect(toast()).toStrictEqual({ kind: 'success', message: 'Пароль сохранён. Он понадобится при следующем входе.' });
    expect(needsPassword(h.store.getState())).toBe(false);

    await expect(h.store.getState().changePassword('wrong', 'another1')).resolves.toBe(false);
    expect(toast()).toStrictEqual({ kind: 'error', message: 'Неверный текущий пароль.' });
    await expect(h.store.getState().changePassword('newpass1', 'another1')).resolves.toBe(true);
    expect(toast()!.message).toBe('Пароль изменён.');
  });

  it.each<[string, Record<string, unknown>, boolean]>([
    ['hasPassword false', { accountType: 'offline', hasPassword: false }, true],
    ['hasPassword missing', { accountType: 'offline' }, false],
    ['a Microsoft account', { accountType: 'microsoft', hasPassword: false }, false],
  ])('the gate rule: %s', (_label, user, gated) => {
    h.store.setState({ auth: { ...auth(), status: 'authenticated', user: { id: 'u', nickname: 'n', offlineUuid: 'x', ...user } as never } });
    expect(h.mod.needsPassword(h.store.getState())).toBe(gated);
  });
});

describe('sign-out', () => {
  it('signs out locally while the back end is unreachable', async () => {
    storeSession(fake, h.native, { nickname: 'Steve' });
    await h.store.getState().refreshProfile();
    h.store.setState({ friends: { friends: [{ id: 'f', user: { nickname: 'A', online: true } }], incoming: [], outgoing: [], loading: false }, auth: { ...auth(), microsoftAvailable: true } });
    h.native.msaSignedIn = true;
    fake.fault('POST', '/api/auth/logout', { drop: true });
    await h.store.getState().logout();
    expect(auth()).toStrictEqual({ status: 'unauthenticated', user: null, error: null, msa: null, microsoftAvailable: true });
    expect(h.store.getState().friends.friends).toStrictEqual([]);
    expect(h.native.session).toBeNull();
    expect(h.native.msaSignedIn).toBe(false);
    expect(h.store.getState().ui).toMatchObject({ screen: 'auth', toast: { kind: 'info', message: 'Вы вышли из аккаунта.' } });
  });

  it.each([
    ['the back end reachable', false],
    ['the back end unreachable too', true],
  ])('a stored session that cannot be removed is said so, never "signed out" (%s)', async (_label, drop) => {
    const { refreshToken } = storeSession(fake, h.native, { nickname: 'Steve' });
    await h.store.getState().refreshProfile();
    if (drop) fake.fault('POST', '/api/auth/logout', { drop: true });
    h.native.fail('secure_clear_session', 'Secret Service unavailable');
    await h.store.getState().logout();
    expect(fake.requests('POST', '/api/auth/logout')).toHaveLength(1);
    expect(fake.state.refreshTokens.has(refreshToken)).toBe(drop);
    expect(auth()).toMatchObject({ status: 'unauthenticated', user: null });
    expect(h.store.getState().ui).toStrictEqual({
      screen: 'auth',
      toast: { kind: 'error', message: 'Не удалось удалить сохранённый вход: Secret Service unavailable' },
    });
  });
});

describe('Microsoft sign-in', () => {
  const session: McSession = { mcAccessToken: 'mc-token', mcUuid: 'uuid', xuid: 'x', name: 'Notch', expiresAt: 0 };
  let polls: string[];
  let answers: Array<PollResult | Promise<PollResult>>;

  function script(start: Partial<DeviceCodeStart>) {
    polls = [];
    answers = [];
    h.native
      .answer('msauth_configured', true)
      .answer('msauth_begin', { deviceCode: 'dc', userCode: 'ABCD', verificationUri: 'https://microsoft.com/link', expiresIn: 900, interval: 5, ...start })
      .answer('msauth_poll', (args) => {
        polls.push(String(args.deviceCode));
        return answers.shift() ?? { status: 'pending' };
      });
    fake.addUser({ nickname: 'Notch', accountType: 'microsoft', minecraftAccessToken: 'mc-token' });
  }

  const useClock = () => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });

  it('says when the build has no Microsoft sign-in', async () => {
    await h.store.getState().loginMicrosoft();
    expect(auth()).toMatchObject({ status: 'unauthenticated', microsoftAvailable: false, error: 'Вход через Microsoft не настроен в этой сборке лаунчера.' });
    expect(h.native.callsOf('msauth_begin')).toHaveLength(0);
  });

  it.each<[unknown, number]>([
    [0, 1000],
    [5, 5000],
    [2.5, 2500],
    // Hostile starts: the timer must neither overflow (and fire at once, over and over) nor stop.
    [2 ** 64 - 1, 60_000],
    [-3, 1000],
    ['5', 1000],
    [null, 1000],
    [Number.NaN, 1000],
  ])('interval %s polls every %s ms, the first one delay after the code', async (interval, every) => {
    useClock();
    script({ interval } as Partial<DeviceCodeStart>);
    void h.store.getState().loginMicrosoft();
    await vi.waitUntil(() => auth().msa !== null, { interval: 0 });
    expect(auth().msa).toStrictEqual({ userCode: 'ABCD', verificationUri: 'https://microsoft.com/link' });
    await vi.advanceTimersByTimeAsync(every - 1);
    expect(polls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(polls).toStrictEqual(['dc']);
    await vi.advanceTimersByTimeAsync(every * 2);
    expect(polls).toHaveLength(3);
    h.store.getState().cancelMicrosoft();
  });

  it('waits 5 s longer for the rest of the attempt after "slow down"', async () => {
    useClock();
    script({ interval: 1 });
    answers.push({ status: 'pending', slowDown: true });
    void h.store.getState().loginMicrosoft();
    await vi.waitUntil(() => auth().msa !== null, { interval: 0 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(polls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(5999);
    expect(polls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(polls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(6000);
    expect(polls).toHaveLength(3);
    h.store.getState().cancelMicrosoft();
  });

  it('gives up past the deadline', async () => {
    useClock();
    script({ interval: 1, expiresIn: 3 });
    const done = h.store.getState().loginMicrosoft();
    await vi.waitUntil(() => auth().msa !== null, { interval: 0 });
    await vi.advanceTimersByTimeAsync(4000);
    await done;
    expect(polls).toHaveLength(3);
    expect(auth()).toMatchObject({ status: 'unauthenticated', msa: null, error: 'Время ожидания подтверждения истекло. Попробуйте войти ещё раз.' });
    expect(toast()).toStrictEqual({ kind: 'error', message: 'Время ожидания подтверждения истекло. Попробуйте войти ещё раз.' });
  });

  it.each<[unknown, number]>([
    ['never', 900_000],
    [2 ** 64 - 1, 3_600_000],
  ])('a code lifetime of %s gives up after %s ms', async (expiresIn, lifetime) => {
    useClock();
    script({ interval: 60, expiresIn } as Partial<DeviceCodeStart>);
    const done = h.store.getState().loginMicrosoft();
    await vi.waitUntil(() => auth().msa !== null, { interval: 0 });
    await vi.advanceTimersByTimeAsync(lifetime - 1);
    expect(auth().msa).not.toBeNull();
    await vi.advanceTimersByTimeAsync(61_000);
    await done;
    expect(auth()).toMatchObject({ status: 'unauthenticated', msa: null, error: 'Время ожидания подтверждения истекло. Попробуйте войти ещё раз.' });
  });

  it('completes with the back end and goes home', async () => {
    script({ interval: 1 });
    answers.push({ status: 'complete', session });
    useClock();
    const done = h.store.getState().loginMicrosoft();
    await vi.waitUntil(() => auth().msa !== null, { interval: 0 });
    await vi.advanceTimersByTimeAsync(1000);
    vi.useRealTimers();
    await done;
    expect(fake.requests('POST', '/api/auth/microsoft')[0]!.body).toStrictEqual({ minecraftAccessToken: 'mc-token', accent: '#7c3bed' });
    expect(auth()).toMatchObject({ status: 'authenticated', msa: null, user: { nickname: 'Notch' } });
    expect(toast()).toStrictEqual({ kind: 'success', message: 'С возвращением, Notch.' });
    expect(h.store.getState().ui.screen).toBe('home');
  });

  it('a cancelled attempt changes nothing when its poll then completes', async () => {
    script({ interval: 1 });
    let complete!: (r: PollResult) => void;
    answers.push(new Promise<PollResult>((resolve) => (complete = resolve)));
    useClock();
    const done = h.store.getState().loginMicrosoft();
    await vi.waitUntil(() => auth().msa !== null, { interval: 0 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(polls).toHaveLength(1);
    h.store.getState().cancelMicrosoft();
    expect(auth()).toMatchObject({ status: 'unauthenticated', msa: null, error: null });
    const before = h.store.getState();
    complete({ status: 'complete', session });
    vi.useRealTimers();
    await done;
    // The back end may still have answered the stale attempt; the store is untouched.
    expect(h.store.getState()).toBe(before);
    expect(toast()).toBeNull();
  });

  it('checkMicrosoft sets the availability and keeps it on failure', async () => {
    h.native.answer('msauth_configured', true);
    await h.store.getState().checkMicrosoft();
    expect(auth().microsoftAvailable).toBe(true);
    h.native.fail('msauth_configured', 'x');
    await h.store.getState().checkMicrosoft();
    expect(auth().microsoftAvailable).toBe(true);
  });
});

describe('start-up', () => {
  type Case = [string, (native: Harness['native']) => void, { status: string; screen: string; error: string | null; sessionKept: boolean | 'replaced'; loaded: boolean }];
  const cases: Case[] = [
    ['no session', () => undefined, { status: 'unauthenticated', screen: 'auth', error: null, sessionKept: false, loaded: true }],
    ['a valid session', (n) => storeSession(fake, n, { nickname: 'Steve' }), { status: 'authenticated', screen: 'home', error: null, sessionKept: true, loaded: true }],
    [
      'the profile refused',
      (n) => {
        storeSession(fake, n, { nickname: 'Steve' });
        fake.fault('GET', '/api/user/profile', { status: 403, body: { error: { code: 'banned', message: 'Заблокирован.' } } });
      },
      { status: 'unauthenticated', screen: 'auth', error: null, sessionKept: false, loaded: true },
    ],
    [
      'an expired token whose renewal is refused',
      (n) => {
        storeSession(fake, n, { nickname: 'Steve' });
        fake.expireAccessTokens();
        fake.fault('POST', '/api/auth/refresh', { status: 401 });
      },
      { status: 'unauthenticated', screen: 'auth', error: null, sessionKept: false, loaded: true },
    ],
    [
      'an expired token while the renewal meets a server error',
      (n) => {
        storeSession(fake, n, { nickname: 'Steve' });
        fake.expireAccessTokens();
        fake.fault('POST', '/api/auth/refresh', { status: 503 });
      },
      { status: 'unauthenticated', screen: 'auth', error: 'Требуется вход.', sessionKept: true, loaded: true },
    ],
    [
      'a renewal accepted, and the profile refused again with the new token',
      (n) => {
        storeSession(fake, n, { nickname: 'Steve' });
        fake.fault('GET', '/api/user/profile', { status: 401, times: 2 });
      },
      { status: 'unauthenticated', screen: 'auth', error: null, sessionKept: false, loaded: true },
    ],
    [
      'an expired token, renewed',
      (n) => {
        storeSession(fake, n, { nickname: 'Steve' });
        fake.expireAccessTokens();
      },
      { status: 'authenticated', screen: 'home', error: null, sessionKept: 'replaced', loaded: true },
    ],
    [
      'the back end down',
      (n) => {
        storeSession(fake, n, { nickname: 'Steve' });
        fake.fault('GET', '/api/user/profile', { drop: true });
      },
      { status: 'unauthenticated', screen: 'auth', error: 'error sending request', sessionKept: true, loaded: true },
    ],
    [
      'the secret store failing',
      (n) => n.fail('secure_load_session', 'Secret Service unavailable'),
      { status: 'unauthenticated', screen: 'auth', error: null, sessionKept: false, loaded: false },
    ],
  ];

  it.each(cases)('%s', async (_label, arrange, expected) => {
    arrange(h.native);
    const sessionBefore = h.native.session;
    h.native.gameRunning = true;
    await h.store.getState().boot();
    const s = h.store.getState();
    expect(s.auth.status).toBe(expected.status);
    expect(s.ui.screen).toBe(expected.screen);
    if (expected.error) expect(s.auth.error).toMatch(new RegExp(`^${expected.error}`));
    else expect(s.auth.error).toBeNull();
    if (expected.sessionKept === 'replaced') expect(JSON.parse(h.native.session!).userId).toBe(JSON.parse(sessionBefore!).userId);
    else if (expected.sessionKept) expect(h.native.session).toBe(sessionBefore);
    else expect(h.native.session).toBeNull();
    if (expected.sessionKept === 'replaced') expect(h.native.session).not.toBe(sessionBefore);
    expect(s.settings !== null).toBe(expected.loaded);
    expect(s.running).toBe(expected.loaded);
    expect(h.native.callsOf('get_stats').length > 0).toBe(expected.loaded);
    expect(h.native.callsOf('detect_java').length > 0).toBe(expected.loaded);
    expect(h.native.callsOf('msauth_configured').length > 0).toBe(expected.loaded);
    expect(fake.requests('GET', '/api/server/status').length > 0).toBe(expected.loaded);
  });
});
