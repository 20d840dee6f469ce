// Hooks that tie the store to timers and to the page's visibility and focus.

import { useEffect, useLayoutEffect, useMemo } from 'react';
import { formatBytes, percentOf } from '../ui/format';
import { usePollWhileVisible } from '../ui/usePollWhileVisible';
import type { SyncPhase } from '../core/nativeTypes';
import { useLauncherStore } from './store';
import type { LaunchSlice, LauncherState } from './types';

export const syncPhaseLabels: Record<SyncPhase, string> = {
  checking: 'Checking files',
  downloading: 'Downloading',
  verifying: 'Verifying',
  cleaning: 'Cleaning up',
  done: 'Up to date',
  error: 'Sync failed',
};

export const launchStatusLabels: Record<LaunchSlice['status'], string> = {
  idle: 'Ready',
  preparing: 'Preparing',
  installing: 'Installing runtime',
  launching: 'Launching Minecraft',
  running: 'Minecraft is running',
  stopped: 'Stopped',
  error: 'Error',
};

const workingLabel = 'Working';

/** The server status for a screen: refreshed on show, then polled while the page is visible. */
export function useServerStatus(intervalMs = 30_000) {
  const server = useLauncherStore((s) => s.server);
  const refresh = useLauncherStore((s) => s.refreshServerStatus);
  usePollWhileVisible(() => void refresh(), intervalMs);
  return { status: server.status, loading: server.loading, refresh };
}

export interface LaunchProgress {
  running: boolean;
  percent: number;
  indeterminate: boolean;
  statusLabel: string;
  detail: string | null;
}

export function launchProgressOf(
  sync: ReturnType<typeof useLauncherStore.getState>['sync'],
  launch: LaunchSlice,
  running: boolean,
): LaunchProgress {
  const downloading = sync.phase === 'downloading';
  const percent = downloading
    ? sync.totalBytes > 0
      ? percentOf(sync.downloadedBytes, sync.totalBytes)
      : percentOf(sync.completedFiles, sync.totalFiles)
    : 0;
  const launchActive = launch.status === 'installing' || launch.status === 'launching' || launch.status === 'running';
  const launchLabel = launchStatusLabels[launch.status] ?? workingLabel;
  const statusLabel = launchActive
    ? launchLabel
    : running || sync.phase !== 'checking'
      ? (syncPhaseLabels[sync.phase] ?? workingLabel)
      : launchLabel;
  let detail: string | null = null;
  if (downloading && sync.totalFiles > 0) {
    detail = `${sync.completedFiles} / ${sync.totalFiles} files`;
    if (sync.totalBytes > 0) detail += ` · ${formatBytes(sync.downloadedBytes)} of ${formatBytes(sync.totalBytes)}`;
  } else if (launchActive) {
    detail = launch.message;
  } else if (sync.message) {
    detail = sync.message;
  }
  return { running, percent, indeterminate: running && !downloading, statusLabel, detail };
}

export function useLaunchProgress(): LaunchProgress {
  const sync = useLauncherStore((s) => s.sync);
  const launch = useLauncherStore((s) => s.launch);
  const running = useLauncherStore((s) => s.running);
  return useMemo(() => launchProgressOf(sync, launch, running), [sync, launch, running]);
}

/** One heartbeat at once, then one per interval, while signed in. */
export function useHeartbeat(intervalMs = 60_000): void {
  const status = useLauncherStore((s) => s.auth.status);
  const sendHeartbeat = useLauncherStore((s) => s.sendHeartbeat);
  useEffect(() => {
    if (status !== 'authenticated') return;
    void sendHeartbeat();
    const timer = setInterval(() => void sendHeartbeat(), intervalMs);
    return () => clearInterval(timer);
  }, [status, sendHeartbeat, intervalMs]);
}

export const motionIdleClass = 'motion-idle';

/**
 * Marks the page's root element "motion-idle" while the window is hidden or out
 * of focus, from the first frame: a window that came up behind another never
 * reports a blur, so the hook starts from the focus and visibility it finds.
 */
export function useMotionIdle(): void {
  useLayoutEffect(() => {
    const root = document.documentElement;
    // The focus as the window last reported it: focus and visibility may
    // arrive in either order when it comes back.
    let focused = document.hasFocus();
    const follow = () => root.classList.toggle(motionIdleClass, !focused || document.visibilityState === 'hidden');
    const onFocus = () => {
      focused = true;
      follow();
    };
    const onBlur = () => {
      focused = false;
      follow();
    };
    follow();
    window.addEventListener('blur', onBlur);
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', follow);
    return () => {
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', follow);
      root.classList.remove(motionIdleClass);
    };
  }, []);
}

export const motionWorkClass = 'motion-work';

/**
 * Whether a sync, an install or the launcher's own update is at work: not so
 * once the game itself runs.
 */
export function workInProgress(state: Pick<LauncherState, 'running' | 'launch' | 'launcherUpdate'>): boolean {
  const update = state.launcherUpdate?.phase;
  return (state.running && state.launch.status !== 'running') || update === 'downloading' || update === 'installing';
}

/** Marks the page's root "motion-work" while work is in progress, so its indicators move on in an idle window. */
export function useMotionWork(): void {
  const working = useLauncherStore(workInProgress);
  useEffect(() => {
    const root = document.documentElement;
    root.classList.toggle(motionWorkClass, working);
    return () => root.classList.remove(motionWorkClass);
  }, [working]);
}
