// Initial values of the store's slices, the console buffer, the news marker,
// and the limits the screens check input against.

import { defaultPackMinecraft } from '../core/builds';
import type { LogLine, SyncProgress } from '../core/nativeTypes';
import type { AuthSlice, ConsoleLine, FriendsSlice, LauncherState } from './types';

export const limits = {
  nicknameMin: 3,
  nicknameMax: 16,
  nicknamePattern: /^[A-Za-z0-9_]{3,16}$/,
  skinMaxBytes: 262_144,
  skinWidth: 64,
  skinHeightClassic: 64,
  skinHeightLegacy: 32,
  savedSkinsMax: 24,
  savedSkinNameMax: 32,
  passwordMin: 6,
  passwordMax: 128,
  newsTitleMax: 120,
  newsBodyMax: 8_000,
  newsImageUrlMax: 2_048,
} as const;

/** Memory for the game, in MiB. */
export const ramLimits = { min: 1024, max: 32768, default: 4096, step: 512 } as const;

export const roublesPerCoin = 1;

export const initialSync = (): SyncProgress => ({
  phase: 'checking',
  currentFile: null,
  completedFiles: 0,
  totalFiles: 0,
  downloadedBytes: 0,
  totalBytes: 0,
  message: null,
});

export const signedOutAuth = (microsoftAvailable: boolean): AuthSlice => ({
  status: 'unauthenticated',
  user: null,
  error: null,
  msa: null,
  microsoftAvailable,
});

export const emptyFriends = (): FriendsSlice => ({ friends: [], incoming: [], outgoing: [], loading: false });

// ---- console buffer ----

export const consoleLimit = 500;
// Ids only grow for the life of the page, so a cleared buffer never reuses a row key.
let nextLineId = 1;

export function appendLogs(current: ConsoleLine[], added: LogLine[]): ConsoleLine[] {
  const lines = current.concat(added.map((l) => ({ id: nextLineId++, stream: l.stream, line: l.line })));
  return lines.length > consoleLimit ? lines.slice(lines.length - consoleLimit) : lines;
}

// ---- news marker ----

export const newsSeenKey = 'zarvo.newsSeenAt';

export function readNewsSeenAt(): number {
  try {
    const text = globalThis.localStorage?.getItem(newsSeenKey);
    if (text === null || text === undefined) return 0;
    const value = Number(text);
    return Number.isFinite(value) ? value : 0;
  } catch {
    return 0;
  }
}

export function writeNewsSeenAt(value: number): void {
  try {
    globalThis.localStorage?.setItem(newsSeenKey, String(value));
  } catch {
    // Storage may be unavailable; the marker is a nicety.
  }
}

export function initialState(): LauncherState {
  return {
    auth: signedOutAuth(false),
    settings: null,
    server: { status: null, loading: false },
    friends: emptyFriends(),
    sync: initialSync(),
    running: false,
    playSettling: false,
    launchActivity: null,
    launch: { status: 'idle', message: null },
    stats: null,
    gameRun: null,
    endedSessions: [],
    logs: [],
    news: { items: [], loading: false, loaded: false, seenAt: readNewsSeenAt() },
    packMinecraft: defaultPackMinecraft,
    configPresets: [],
    ui: { screen: 'auth', toast: null },
    system: { java: [], systemRamMb: 0 },
    launcherUpdate: null,
  };
}
