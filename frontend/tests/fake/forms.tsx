// The launcher's forms shown on their screens for component tests, each beside
// the lists it shares the screen with: the store signed in, the back-end calls a
// screen makes on show answered, and a fake native behind the bridge.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { vi } from 'vitest';
import { backend } from '../../src/core/backend';
import type { Settings } from '../../src/core/nativeTypes';
import type { FriendRec, NewsItem, User } from '../../src/core/records';
import { AdminPlayersView } from '../../src/screens/admin/AdminPlayersView';
import { BuildsScreen } from '../../src/screens/builds/BuildsScreen';
import { FriendsScreen } from '../../src/screens/friends/FriendsScreen';
import { NewsScreen } from '../../src/screens/news/NewsScreen';
import { SettingsScreen } from '../../src/screens/settings/SettingsScreen';
import { DonationsPanel } from '../../src/screens/shop/DonationsPanel';
import { PasswordForm } from '../../src/screens/signin/PasswordForm';
import { PasswordGate } from '../../src/screens/signin/PasswordGate';
import { SignInScreen } from '../../src/screens/signin/SignInScreen';
import { SkinLibrary } from '../../src/screens/skins/SkinLibrary';
import { useLauncherStore } from '../../src/store';
import { initialState } from '../../src/store/state';
import type { LauncherStore } from '../../src/store/types';
import { BuildCommands, buildEntry, hit } from './builds';
import { FakeNative } from './native';
import { adminPlayer } from './players';

export const dataRoot = '/home/player/Library/Application Support/Zarvo';
export const admin: User = { id: 'a', nickname: 'Boss', accountType: 'offline', offlineUuid: 'x', role: 'admin' };
const player: User = { id: 'p', nickname: 'Steve', accountType: 'offline', offlineUuid: 'y', hasPassword: true };

/** Lets the screen's pending answers and timers of no delay run. */
export const flush = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

export function signedIn(user: User, state: Partial<LauncherStore> = {}) {
  useLauncherStore.setState({
    ...initialState(),
    auth: { ...initialState().auth, status: 'authenticated', user },
    toast: () => undefined,
    ...state,
  });
}

/** The fake native set as the page's bridge, with settings of its own. */
function nativeWith(settings: Partial<Settings> = {}): FakeNative {
  const native = new FakeNative({ settings });
  window.__ZL__ = native;
  return native;
}

/** The Builds screen with two builds, two presets and three search hits. */
export async function showBuilds(): Promise<FakeNative> {
  const builds = [
    buildEntry('a', `${dataRoot}/zarvo-a`, { name: 'Первая' }),
    buildEntry('b', `${dataRoot}/zarvo-b`, { name: 'Вторая' }),
  ];
  const native = nativeWith({ builds, activeBuildId: 'a' });
  const cmds = new BuildCommands(native);
  cmds.presets = [cmds.preset('Бинды', 3, 1024), cmds.preset('Шейдеры', 2, 512)];
  cmds.search = () => [hit('p1', { title: 'Sodium' }), hit('p2', { title: 'Lithium' }), hit('p3', { title: 'Iris' })];
  signedIn(admin, { settings: native.settings, loadPackInfo: async () => undefined });
  render(<BuildsScreen />);
  await flush();
  await screen.findAllByText('Установить');
  return native;
}

/** The news screen with three items and the editor of a new one open. */
export async function showNewsEditor() {
  const item = (id: string): NewsItem => ({
    id,
    title: `Новость ${id}`,
    body: 'Текст',
    imageUrl: null,
    pinned: id === '1',
    createdAt: '',
    updatedAt: '',
  });
  const news = { items: [item('1'), item('2'), item('3')], loading: false, loaded: true, seenAt: 0 };
  signedIn(admin, { news, loadNews: async () => undefined, markNewsSeen: () => undefined });
  render(<NewsScreen />);
  fireEvent.click(screen.getByRole('button', { name: 'Написать новость' }));
}

/** The friends screen with a friend, an incoming and an outgoing request beside the add form. */
export async function showFriends() {
  const rec = (id: string): FriendRec => ({ id, user: { nickname: `Friend${id}`, online: true, accountType: 'offline' } });
  signedIn(admin, { loadFriends: async () => undefined, sendHeartbeat: async () => undefined });
  const friends = { friends: [rec('1'), rec('2')], incoming: [rec('3')], outgoing: [rec('4')], loading: false };
  useLauncherStore.setState({ friends });
  render(<FriendsScreen />);
}

/** The administrators' list of all players, two of them. */
export async function showPlayers() {
  vi.spyOn(backend, 'getLaunchLock').mockRejectedValue(new Error('no lock'));
  const players = [adminPlayer('Steve'), adminPlayer('Alex')];
  vi.spyOn(backend, 'listAllPlayers').mockResolvedValue({ players, total: 2, online: 0 });
  signedIn(admin);
  render(<AdminPlayersView />);
  await screen.findByText('Steve');
}

/** The shop's administrators' panel: the coin grant and two donations without a player. */
export async function showDonations() {
  const status = { configured: true, connected: true, lastError: null, lastPollAt: null, redirectUri: '' };
  vi.spyOn(backend, 'getDonationAlertsStatus').mockResolvedValue(status);
  const donation = (id: string) => ({ id, amount: 100, currency: 'USD', username: 'donor', message: '', reason: 'currency' as const });
  vi.spyOn(backend, 'listPendingDonations').mockResolvedValue({ donations: [donation('d1'), donation('d2')] });
  signedIn(admin);
  render(<DonationsPanel onChanged={() => undefined} />);
  await flush();
}

/** The skin library with three skins, the first one's name being edited. */
export async function showSkinRename() {
  const skin = (id: string) => ({ id, name: id, url: `http://127.0.0.1:8080/skins/${id}.png`, model: 'classic' as const, active: false });
  vi.spyOn(backend, 'listSkins').mockResolvedValue({ skins: [skin('first'), skin('second'), skin('third')] });
  signedIn(admin, { refreshProfile: async () => undefined });
  render(<SkinLibrary reloadKey={0} onApplied={() => undefined} />);
  await flush();
  fireEvent.click(screen.getAllByRole('button', { name: 'Переименовать' })[0]!);
}

export async function showSignIn() {
  useLauncherStore.setState({ ...initialState(), toast: () => undefined, refreshServerStatus: async () => undefined });
  render(<SignInScreen />);
}

/** The password form as Settings shows it, asking for the current password. */
export async function showPasswordForm() {
  signedIn(admin);
  render(<PasswordForm askCurrent label="Сменить пароль" />);
}

/** The gate over a nickname account that has no password yet. */
export async function showGate() {
  signedIn({ ...player, hasPassword: false });
  render(<PasswordGate />);
}

/** The Settings screen of a nickname account with a password; returns the native that saves them. */
export async function showSettings(): Promise<FakeNative> {
  const native = nativeWith({ clientDir: `${dataRoot}/client`, jvmArgs: '' });
  signedIn(player, { settings: native.settings });
  render(<SettingsScreen />);
  return native;
}
