import { useEffect, useRef, useState } from 'react';
import type { Stats } from '../../core/nativeTypes';
import { useLauncherStore } from '../../store';

/** Whether this PLAY's game has begun to run: from its first "running" until PLAY no longer runs. */
function useGameBegan(running: boolean, gameRuns: boolean): boolean {
  const began = useRef(false);
  if (!running) began.current = false;
  else if (gameRuns) began.current = true;
  return began.current;
}

/**
 * Whole seconds the game of the running PLAY has run: the time its files were
 * checked and installed is no play time, and the statistics never count it.
 * 0 when PLAY is not running.
 */
function useElapsedSeconds(running: boolean, gameRuns: boolean): number {
  const counting = useGameBegan(running, gameRuns);
  const [elapsed, setElapsed] = useState(0);
  useEffect(() => {
    setElapsed(0);
    if (!counting) return;
    const started = Date.now();
    const timer = setInterval(() => setElapsed(Math.floor((Date.now() - started) / 1000)), 1000);
    return () => clearInterval(timer);
  }, [counting]);
  return elapsed;
}

/** Ended games' sessions the card keeps counting over the statistics they ended with. */
interface EndedSessions {
  stats: Stats | null;
  secs: number;
  count: number;
}

/**
 * Keeps ended games' sessions until the stored statistics have come in again
 * after their end: a game's end reaches the page before the statistics that
 * count it, and statistics that could not be read leave the sessions kept
 * (the next game adds to them). A PLAY stopped before its game ran adds none.
 */
function useEndedSessions(running: boolean, gameRuns: boolean, elapsed: number, stats: Stats | null): EndedSessions | null {
  // Worked out as the page renders, so the end's own frame already shows the kept session.
  const run = useRef({ running, gameRan: false, ended: null as EndedSessions | null });
  const now = run.current;
  if (now.ended && now.ended.stats !== stats) now.ended = null;
  if (now.running !== running) {
    if (!running && now.gameRan) {
      now.ended = { stats, secs: (now.ended?.secs ?? 0) + elapsed, count: (now.ended?.count ?? 0) + 1 };
    }
    now.running = running;
    now.gameRan = false;
  }
  if (gameRuns) now.gameRan = true;
  return now.ended;
}

export interface PlayTime {
  totalSecs: number;
  elapsed: number;
  sessions: number;
}

/** What the play-time card counts: the stored statistics, plus the running game and those just ended. */
export function usePlayTime(running: boolean): PlayTime {
  const gameRuns = useLauncherStore((s) => s.running && s.launch.status === 'running');
  const elapsed = useElapsedSeconds(running, gameRuns);
  const stats = useLauncherStore((s) => s.stats);
  const ended = useEndedSessions(running, gameRuns, elapsed, stats);
  const [stored, sessions] = [stats?.playTimeSecs ?? 0, stats?.sessions ?? 0];
  return {
    totalSecs: stored + (ended?.secs ?? 0) + (running ? elapsed : 0),
    elapsed,
    sessions: sessions + (ended?.count ?? 0),
  };
}
