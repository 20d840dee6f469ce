import type { ComponentType } from 'react';
import { BuildsScreen } from '../screens/builds/BuildsScreen';
import { FriendsScreen } from '../screens/friends/FriendsScreen';
import { HomeScreen } from '../screens/home/HomeScreen';
import { NewsScreen } from '../screens/news/NewsScreen';
import { SettingsScreen } from '../screens/settings/SettingsScreen';
import { ShopScreen } from '../screens/shop/ShopScreen';
import { SignInScreen } from '../screens/signin/SignInScreen';
import { SkinsScreen } from '../screens/skins/SkinsScreen';
import type { Screen } from '../store';

/** The screen shown for each key of `ui.screen`; a screen not built yet draws nothing. */
export const screenTable: Partial<Record<Screen, ComponentType>> = {
  auth: SignInScreen,
  home: HomeScreen,
  shop: ShopScreen,
  skins: SkinsScreen,
  news: NewsScreen,
  friends: FriendsScreen,
  builds: BuildsScreen,
  settings: SettingsScreen,
};
