// Native events, the toast and update-overlay timers, presence heartbeats and
// the server status.

import { settingsAccent } from '../core/accent';
import { backend } from '../core/backend';
import { commands } from '../core/commands';
import { appWindow } from '../platform/shell';
import { gameBegan, gameEnded } from './playSessions';
import { appendLogs } from './state';
import type { GetState, LauncherActions, LauncherState, SetState, Toast } from './types';

type Actions = Pick<LauncherActions, 'toast' | 'dismissToast' | 'initEvents' | 'sendHeartbeat' | 'refreshServerStatus'>;

export const toastMs = 4200;
export const updateOverlayMs = 3000;

const ignore = () => undefined;

// From the press of PLAY until its game is reported running (or the PLAY ends): the launch
// slice then holds one of the phases before "running".
const phasesOnTheWay: ReadonlySet<string> = new Set(['preparing', 'installing', 'launching']);
const playOnItsWay = (s: LauncherState) => s.running && phasesOnTheWay.has(s.launch.status);

export function eventActions(set: SetState, get: GetState): Actions {
  let subscribed = false;
  let toastTimer: ReturnType<typeof setTimeout> | null = null;
  let overlayTimer: ReturnType<typeof setTimeout> | null = null;

  const cancelToastTimer = () => {
    if (toastTimer !== null) clearTimeout(toastTimer);
    toastTimer = null;
  };

  const sendHeartbeat = async () => {
    const { settings, running, launchActivity } = get();
    const activity = running ? (launchActivity ?? 'in_game') : 'in_menu';
    try {
      await backend.heartbeat(settingsAccent(settings), activity, settings?.invisible ?? false);
    } catch {
      // Presence is best effort.
    }
  };

  const subscribe = (subscription: Promise<unknown>) => {
    subscription.catch(ignore);
  };

  return {
    toast: (kind, message) => {
      cancelToastTimer();
      const shown: Toast = { kind, message };
      set({ ui: { ...get().ui, toast: shown } });
      toastTimer = setTimeout(() => {
        toastTimer = null;
        // A newer toast owns the slot now; leave it alone.
        if (get().ui.toast === shown) set({ ui: { ...get().ui, toast: null } });
      }, toastMs);
    },
    dismissToast: () => {
      cancelToastTimer();
      set({ ui: { ...get().ui, toast: null } });
    },

    initEvents: () => {
      if (subscribed) return;
      subscribed = true;
      subscribe(commands.onSyncProgress((sync) => set({ sync })));
      subscribe(commands.onMcLog((line) => set({ logs: appendLogs(get().logs, [line]) })));
      subscribe(
        commands.onMcLogs((lines) => {
          if (Array.isArray(lines) && lines.length > 0) set({ logs: appendLogs(get().logs, lines) });
        }),
      );
      subscribe(
        commands.onLaunchState((state) => {
          const ends = state.status === 'stopped' || state.status === 'error';
          // A PLAY that Стоп cancelled shows "stopped" until it has settled: the phases of its
          // launch change nothing, and a game it started after all, which it stops again,
          // must not take the window away.
          if (get().playSettling && !ends) return;
          if (ends) set(gameEnded(get(), Date.now()));
          if (ends && playOnItsWay(get())) {
            // The end of an earlier game (its exit watcher, still closing after Стоп) must not
            // end or unlock a PLAY on its way; this PLAY's own launch also fails through its answer.
            void get().loadStats();
            return;
          }
          set({ launch: { status: state.status, message: state.message ?? null } });
          if (state.status === 'running') {
            set({ running: true, ...gameBegan(get(), Date.now()) });
            const settings = get().settings;
            if (!settings) return;
            if (settings.closeOnLaunch) {
              void sendHeartbeat().finally(() => appWindow.close().catch(ignore));
            } else if (settings.minimizeOnLaunch) {
              appWindow.minimize().catch(ignore);
            }
          } else if (state.status === 'stopped' || state.status === 'error') {
            set({ running: false, launchActivity: null });
            void get().loadStats();
          }
        }),
      );
      subscribe(
        commands.onLauncherUpdate((progress) => {
          if (overlayTimer !== null) clearTimeout(overlayTimer);
          overlayTimer = null;
          set({ launcherUpdate: progress });
          if (progress.phase === 'done' || progress.phase === 'error') {
            overlayTimer = setTimeout(() => {
              overlayTimer = null;
              set({ launcherUpdate: null });
            }, updateOverlayMs);
          }
        }),
      );
    },

    sendHeartbeat,
    refreshServerStatus: async () => {
      set({ server: { ...get().server, loading: true } });
      try {
        const status = await backend.getServerStatus();
        set({ server: { status, loading: false } });
      } catch {
        set({ server: { ...get().server, loading: false } });
      }
    },
  };
}
