import type { ComponentType } from 'react';
import { BuildsScreen } from '../screens/builds/BuildsScreen';
import { HomeScreen } from '../screens/home/HomeScreen';
import { SettingsScreen } from '../screens/settings/SettingsScreen';
import { SignInScreen } from '../screens/signin/SignInScreen';
import type { Screen } from '../store';

/** The screen shown for each key of `ui.screen`; a screen not built yet draws nothing. */
export const screenTable: Partial<Record<Screen, ComponentType>> = {
  auth: SignInScreen,
  home: HomeScreen,
  builds: BuildsScreen,
  settings: SettingsScreen,
};
