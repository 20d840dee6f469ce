import { useEffect, useRef, useState } from 'react';
import type { Stats } from '../../core/nativeTypes';
import { useLauncherStore } from '../../store';

/** Whether this PLAY's game has begun to run: from its first "running" until PLAY no longer runs. */
function useGameBegan(running: boolean): boolean {
  const gameRuns = useLauncherStore((s) => s.running && s.launch.status === 'running');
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
function useElapsedSeconds(running: boolean): number {
  const counting = useGameBegan(running);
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

/** A game's session the card keeps counting after its end: its seconds, over the statistics it ended with. */
interface EndedSession {
  stats: Stats | null;
  secs: number;
}

/**
 * Keeps an ended game's session until the stored statistics have come in
 * again after its end: the game's end reaches the page before the statistics
 * that count it. A PLAY stopped before its game ran leaves no session.
 */
function useEndedSession(running: boolean, elapsed: number, stats: Stats | null): EndedSession | null {
  const gameRuns = useLauncherStore((s) => s.running && s.launch.status === 'running');
  // Worked out as the page renders, so the end's own frame already shows the kept session.
  const run = useRef({ running, gameRan: false, ended: null as EndedSession | null });
  const now = run.current;
  if (now.running !== running) {
    now.ended = !running && now.gameRan ? { stats, secs: elapsed } : null;
    now.running = running;
    now.gameRan = false;
  }
  if (gameRuns) now.gameRan = true;
  if (now.ended && now.ended.stats !== stats) now.ended = null;
  return now.ended;
}

export interface PlayTime {
  totalSecs: number;
  elapsed: number;
  sessions: number;
}

/** What the play-time card counts: the stored statistics, plus the running game or the one just ended. */
export function usePlayTime(running: boolean): PlayTime {
  const elapsed = useElapsedSeconds(running);
  const stats = useLauncherStore((s) => s.stats);
  const ended = useEndedSession(running, elapsed, stats);
  const [stored, sessions] = [stats?.playTimeSecs ?? 0, stats?.sessions ?? 0];
  return ended
    ? { totalSecs: stored + ended.secs, elapsed, sessions: sessions + 1 }
    : { totalSecs: stored + elapsed, elapsed, sessions };
}
