// The application store: every slice that more than one screen shares, and the
// actions that change them. Nothing here is persisted (no token ever enters it).

import { create } from 'zustand';
import { authActions } from './auth';
import { eventActions } from './events';
import { playActions } from './play';
import { settingsActions } from './settingsActions';
import { initialState } from './state';
import type { LauncherState, LauncherStore } from './types';

export const useLauncherStore = create<LauncherStore>()((setState, get) => {
  // A merge replaces each named slice whole.
  const set = (partial: Partial<LauncherState>) => setState(partial);
  return {
    ...initialState(),
    ...authActions(set, get),
    ...settingsActions(set, get),
    ...eventActions(set, get),
    ...playActions(set, get),
  };
});
