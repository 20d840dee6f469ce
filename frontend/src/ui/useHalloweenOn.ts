import { useLauncherStore } from '../store';

// Whether the Halloween look is on: the settings' `halloween`, and on while the
// settings are not loaded yet (or lack the key).
export function useHalloweenOn(): boolean {
  return useLauncherStore((s) => (s.settings ? s.settings.halloween !== false : true));
}
