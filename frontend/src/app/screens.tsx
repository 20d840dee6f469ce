import { lazy, type ComponentType } from 'react';
import { HomeScreen } from '../screens/home/HomeScreen';
import { SignInScreen } from '../screens/signin/SignInScreen';
import type { Screen } from '../store';

// The first screen is sign-in or home, so those two come with the page; every
// other section's code is fetched the first time it is opened.
const ShopScreen = lazy(() => import('../screens/shop/ShopScreen').then((m) => ({ default: m.ShopScreen })));
const SkinsScreen = lazy(() => import('../screens/skins/SkinsScreen').then((m) => ({ default: m.SkinsScreen })));
const NewsScreen = lazy(() => import('../screens/news/NewsScreen').then((m) => ({ default: m.NewsScreen })));
const FriendsScreen = lazy(() =>
  import('../screens/friends/FriendsScreen').then((m) => ({ default: m.FriendsScreen })),
);
const BuildsScreen = lazy(() => import('../screens/builds/BuildsScreen').then((m) => ({ default: m.BuildsScreen })));
const SettingsScreen = lazy(() =>
  import('../screens/settings/SettingsScreen').then((m) => ({ default: m.SettingsScreen })),
);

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
