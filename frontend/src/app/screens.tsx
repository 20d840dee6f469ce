import type { ComponentType } from 'react';
import { HomeScreen } from '../screens/home/HomeScreen';
import { SignInScreen } from '../screens/signin/SignInScreen';
import type { Screen } from '../store';

/** The screen shown for each key of `ui.screen`; a screen not built yet draws nothing. */
export const screenTable: Partial<Record<Screen, ComponentType>> = {
  auth: SignInScreen,
  home: HomeScreen,
};
