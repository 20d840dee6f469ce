import { useEffect, useState } from 'react';
import { useLauncherStore } from '../../store';
import { runSeconds } from '../../store/playSessions';

/** The time now, renewed each second while `ticking`; held where it stood otherwise. */
function useClock(ticking: boolean): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    if (!ticking) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [ticking]);
  return now;
}

/** When the page first saw an adopted game run (it counts nothing, but its clock shows). */
function useSeenSince(adoptedRuns: boolean): number | null {
  const [since, setSince] = useState<number | null>(null);
  useEffect(() => setSince(adoptedRuns ? Date.now() : null), [adoptedRuns]);
  return since;
}

export interface PlayTime {
  totalSecs: number;
  elapsed: number;
  sessions: number;
}

/**
 * What the play-time card counts: the stored statistics, plus this launcher's
 * game from its first "running" and its games ended since the statistics were
 * read (checking and installing files is no play time). An adopted game adds
 * nothing: its end brings no statistics.
 */
export function usePlayTime(running: boolean): PlayTime {
  const stats = useLauncherStore((s) => s.stats);
  const run = useLauncherStore((s) => s.gameRun);
  const ended = useLauncherStore((s) => s.endedSessions);
  const adoptedRuns = useLauncherStore((s) => s.running && s.launch.status === 'running' && s.gameRun === null);
  const now = useClock(running && (run !== null || adoptedRuns));
  const adoptedSince = useSeenSince(adoptedRuns);
  const runSecs = run ? runSeconds(run, now) : 0;
  const endedSecs = ended.reduce((sum, s) => sum + s.secs, 0);
  // A run whose end is still on its way after Стоп is a session already.
  const runEnding = run !== null && !running;
  const elapsed = !running ? 0 : run ? runSecs : adoptedSince !== null ? runSeconds({ since: adoptedSince }, now) : 0;
  return {
    totalSecs: (stats?.playTimeSecs ?? 0) + endedSecs + runSecs,
    elapsed,
    sessions: (stats?.sessions ?? 0) + ended.length + (runEnding ? 1 : 0),
  };
}
