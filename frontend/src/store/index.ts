// The store's public face for screens and the shell.
export { useLauncherStore } from './store';
export { needsPassword } from './auth';
export { appendLogs, limits, ramLimits, roublesPerCoin, initialSync, newsSeenKey } from './state';
export {
  launchProgressOf,
  useHeartbeat,
  useLaunchProgress,
  useMotionIdle,
  useMotionWork,
  workInProgress,
  useServerStatus,
  type LaunchProgress,
} from './hooks';
export type * from './types';
