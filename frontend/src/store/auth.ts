// Sign-in with a nickname, an administrator's or a Microsoft account, sign-out,
// the stored session at start, and the start-up sequence.

import { settingsAccent } from '../core/accent';
import { ApiRequestError, backend } from '../core/backend';
import type { User } from '../core/records';
import { commands, errorText } from '../core/commands';
import type { McSession } from '../core/nativeTypes';
import { clearStoredSession, loadStoredSession, StoredSessionKeptError, type StoredSession } from '../core/session';
import { emptyFriends, signedOutAuth } from './state';
import type { AuthSlice, GetState, LauncherActions, LauncherState, SetState } from './types';

type Actions = Pick<
  LauncherActions,
  | 'loginOffline'
  | 'changePassword'
  | 'loginAdmin'
  | 'loginMicrosoft'
  | 'cancelMicrosoft'
  | 'checkMicrosoft'
  | 'logout'
  | 'loadSession'
  | 'refreshProfile'
  | 'boot'
>;

export const microsoftNotConfiguredText = 'Вход через Microsoft не настроен в этой сборке лаунчера.';
export const microsoftExpiredText = 'Время ожидания подтверждения истекло. Попробуйте войти ещё раз.';
export const storedSessionKeptText = (reason: string) => `Не удалось удалить сохранённый вход: ${reason}`;
/** The extra wait the identity service asks for with "slow down", for the rest of an attempt. */
export const slowDownMs = 5000;

/** The player must choose a password before going on. */
export function needsPassword(state: Pick<LauncherState, 'auth'>): boolean {
  const { status, user } = state.auth;
  return status === 'authenticated' && !!user && user.accountType === 'offline' && user.hasPassword === false;
}

/**
 * Whether a 401 on the profile means the session is dead. The 401 has been
 * through the token renewal: a refused renewal already dropped the session; a
 * renewal that was accepted and still met a 401 leaves new tokens the back end
 * will not take either. Only a renewal that could not be tried just now (a
 * server hiccup, no connection) leaves the same session, kept for later.
 */
async function profileRefused(before: StoredSession | null): Promise<boolean> {
  const now = await loadStoredSession();
  return now === null || now.accessToken !== before?.accessToken;
}

// The identity service's numbers are read with bounds: a huge interval would
// overflow the timer (which then fires at once, over and over) and a lifetime
// that is not a number would never run out.
const maxPollIntervalS = 60;
const defaultCodeLifetimeS = 900;
const maxCodeLifetimeS = 3600;

export function pollDelayMs(interval: unknown): number {
  const seconds = typeof interval === 'number' && Number.isFinite(interval) ? interval : 0;
  return Math.min(maxPollIntervalS, Math.max(1, seconds)) * 1000;
}

export function codeLifetimeMs(expiresIn: unknown): number {
  const seconds = typeof expiresIn === 'number' && Number.isFinite(expiresIn) && expiresIn >= 0 ? expiresIn : defaultCodeLifetimeS;
  return Math.min(maxCodeLifetimeS, seconds) * 1000;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function authActions(set: SetState, get: GetState): Actions {
  // Each Microsoft attempt holds its number; cancel and sign-out move it on, so a
  // stale attempt notices at its next check and never writes again.
  let msAttempt = 0;

  const setAuth = (change: Partial<AuthSlice>) => set({ auth: { ...get().auth, ...change } });
  const accent = () => settingsAccent(get().settings);

  const signedIn = (user: User, message: string) => {
    setAuth({ status: 'authenticated', user, error: null, msa: null });
    get().toast('success', message);
    get().setScreen('home');
  };

  // A failed sign-in shows twice: the screen's error note reads `auth.error`,
  // and the toast also reaches a player who signed in from elsewhere.
  const signInFailed = (error: unknown) => {
    const text = errorText(error);
    setAuth({ status: 'unauthenticated', error: text });
    get().toast('error', text);
  };

  const loadSession = async () => {
    const session = await loadStoredSession();
    if (session) setAuth({ status: 'authenticating', error: null });
    else setAuth({ status: 'unauthenticated', user: null, error: null, msa: null });
  };

  const refreshProfile = async () => {
    const before = await loadStoredSession().catch(() => null);
    try {
      const user = await backend.getProfile();
      setAuth({ status: 'authenticated', user, error: null, msa: null });
    } catch (error) {
      const status = error instanceof ApiRequestError ? error.status : 0;
      if (status === 403 || (status === 401 && (await profileRefused(before)))) {
        await clearStoredSession();
        setAuth({ status: 'unauthenticated', user: null, error: null, msa: null });
      } else {
        setAuth({ status: 'unauthenticated', error: errorText(error) });
      }
    }
  };

  return {
    loginOffline: async (nickname, password, create) => {
      setAuth({ status: 'authenticating', error: null, msa: null });
      try {
        const { user } = await backend.loginOffline(nickname, password, create, accent());
        signedIn(user, create ? `Аккаунт ${user.nickname} создан.` : `С возвращением, ${user.nickname}.`);
      } catch (error) {
        signInFailed(error);
      }
    },
    changePassword: async (currentPassword, newPassword) => {
      const withCurrent = !!currentPassword;
      try {
        const answer = await backend.changePassword(
          withCurrent ? { currentPassword: currentPassword!, newPassword } : { newPassword },
        );
        setAuth({ user: answer.user });
        get().toast('success', withCurrent ? 'Пароль изменён.' : 'Пароль сохранён. Он понадобится при следующем входе.');
        return true;
      } catch (error) {
        get().toast('error', errorText(error));
        return false;
      }
    },
    loginAdmin: async (nickname, password) => {
      setAuth({ status: 'authenticating', error: null, msa: null });
      try {
        const { user } = await backend.loginAdmin(nickname.trim(), password, accent());
        signedIn(user, `Вход администратора: ${user.nickname}.`);
      } catch (error) {
        signInFailed(error);
      }
    },

    loginMicrosoft: async () => {
      const attempt = ++msAttempt;
      const stale = () => attempt !== msAttempt;
      setAuth({ status: 'authenticating', error: null, msa: null });
      try {
        const configured = await commands.msauth_configured();
        if (stale()) return;
        setAuth({ microsoftAvailable: configured });
        if (!configured) throw new Error(microsoftNotConfiguredText);

        const start = await commands.msauth_begin();
        if (stale()) return;
        setAuth({ msa: { userCode: start.userCode, verificationUri: start.verificationUri } });

        let delay = pollDelayMs(start.interval);
        const deadline = Date.now() + codeLifetimeMs(start.expiresIn);
        let session: McSession;
        for (;;) {
          if (stale()) return;
          await wait(delay);
          if (stale()) return;
          if (Date.now() > deadline) throw new Error(microsoftExpiredText);
          const result = await commands.msauth_poll(start.deviceCode);
          if (result.status === 'complete') {
            session = result.session;
            break;
          }
          if (result.slowDown) delay += slowDownMs;
        }

        const { user } = await backend.loginMicrosoft(session.mcAccessToken, accent());
        if (stale()) return;
        signedIn(user, `С возвращением, ${user.nickname}.`);
      } catch (error) {
        if (stale()) return;
        setAuth({ msa: null });
        signInFailed(error);
      }
    },
    cancelMicrosoft: () => {
      msAttempt++;
      if (get().auth.status === 'authenticated') setAuth({ msa: null });
      else setAuth({ status: 'unauthenticated', msa: null, error: null });
    },
    checkMicrosoft: async () => {
      try {
        const available = await commands.msauth_configured();
        setAuth({ microsoftAvailable: available });
      } catch {
        // Availability stays as it was.
      }
    },
    logout: async () => {
      msAttempt++;
      let kept: string | null = null;
      try {
        await backend.logout();
      } catch (error) {
        // Signed out locally whatever the back end says, but a session still
        // stored would sign the player in again at the next start.
        if (error instanceof StoredSessionKeptError) kept = error.message;
      }
      try {
        await commands.msauth_clear();
      } catch {
        // Nothing more to do about it here.
      }
      set({ auth: signedOutAuth(get().auth.microsoftAvailable), friends: emptyFriends() });
      get().setScreen('auth');
      if (kept === null) get().toast('info', 'Вы вышли из аккаунта.');
      else get().toast('error', storedSessionKeptText(kept));
    },

    loadSession,
    refreshProfile,
    boot: async () => {
      try {
        await loadSession();
      } catch {
        // Without the secret store nothing else can be trusted; the sign-in screen stays.
        return;
      }
      if (get().auth.status === 'authenticating') {
        try {
          await refreshProfile();
        } catch {
          // The refused session could not be cleared; the start goes on signed out.
          setAuth({ status: 'unauthenticated', user: null, error: null, msa: null });
        }
      }
      const s = get();
      await Promise.allSettled([
        s.loadSettings(),
        s.loadStats(),
        s.loadSystem(),
        s.refreshServerStatus(),
        s.checkMicrosoft(),
        s.syncGameState(),
      ]);
      get().setScreen(get().auth.status === 'authenticated' ? 'home' : 'auth');
    },
  };
}
