// The play time of this launcher's games as Home's card counts it, between a
// game's end and the statistics that count it: the exit watcher writes the
// session before it sends the game's end, so statistics read after an end
// count that game. A game adopted at start-up has no watcher, sends no end and
// is never counted: it has no run here.

import type { Stats } from '../core/nativeTypes';
import type { EndedSession, GameRun, LauncherState } from './types';

type Sessions = Pick<LauncherState, 'gameRun' | 'endedSessions'>;

/** Whole seconds from the run's first "running" to `now`. */
export function runSeconds(run: GameRun, now: number): number {
  return Math.max(0, Math.floor((now - run.since) / 1000));
}

/** This launcher's game reported "running": its run starts at the first report. */
export function gameBegan(state: Sessions, now: number): Partial<Sessions> {
  return state.gameRun ? {} : { gameRun: { since: now } };
}

/** A game's end arrived: this launcher's game becomes an ended session. */
export function gameEnded(state: Sessions, now: number): Partial<Sessions> {
  if (!state.gameRun) return {};
  return { gameRun: null, endedSessions: [...state.endedSessions, { secs: runSeconds(state.gameRun, now) }] };
}

/** Statistics read: they count every session that had ended when the read began. */
export function statsRead(state: Sessions, stats: Stats, endedBefore: readonly EndedSession[]): Partial<LauncherState> {
  return { stats, endedSessions: state.endedSessions.filter((s) => !endedBefore.includes(s)) };
}
