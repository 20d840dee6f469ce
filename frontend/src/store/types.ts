// The shape of the application store: its slices and its actions.

import type { Activity, FriendRec, NewsFields, NewsItem, ServerStatus, User } from '../core/records';
import type {
  BuildEntry,
  ConfigPreset,
  JavaInstallation,
  LaunchStatus,
  LogLine,
  Settings,
  Stats,
  SyncProgress,
  UpdateProgress,
} from '../core/nativeTypes';

export type AuthStatus = 'unauthenticated' | 'authenticating' | 'authenticated';

export interface MsaPrompt {
  userCode: string;
  verificationUri: string;
}

export interface AuthSlice {
  status: AuthStatus;
  user: User | null;
  error: string | null;
  msa: MsaPrompt | null;
  microsoftAvailable: boolean;
}

export interface ServerSlice {
  status: ServerStatus | null;
  loading: boolean;
}

export interface FriendsSlice {
  friends: FriendRec[];
  incoming: FriendRec[];
  outgoing: FriendRec[];
  loading: boolean;
}

export type LaunchActivity = Extract<Activity, 'on_zarvo' | 'in_game'>;

export interface LaunchSlice {
  status: 'idle' | LaunchStatus;
  message: string | null;
}

export interface ConsoleLine extends LogLine {
  id: number;
}

export interface NewsSlice {
  items: NewsItem[];
  loading: boolean;
  loaded: boolean;
  /** Milliseconds since the epoch of the newest item the player has seen. */
  seenAt: number;
}

export type Screen = 'auth' | 'home' | 'shop' | 'skins' | 'news' | 'friends' | 'builds' | 'settings';

export type ToastKind = 'info' | 'success' | 'error';

export interface Toast {
  kind: ToastKind;
  message: string;
}

export interface UiSlice {
  screen: Screen;
  toast: Toast | null;
}

export interface SystemSlice {
  java: JavaInstallation[];
  systemRamMb: number;
}

export interface GameRun {
  /** When its first "running" arrived (ms since the epoch). */
  since: number;
}

export interface EndedSession {
  secs: number;
}

export interface LauncherState {
  auth: AuthSlice;
  settings: Settings | null;
  server: ServerSlice;
  friends: FriendsSlice;
  sync: SyncProgress;
  running: boolean;
  /** A PLAY that "Стоп" cancelled has not ended yet; PLAY waits for it. */
  playSettling: boolean;
  launchActivity: LaunchActivity | null;
  launch: LaunchSlice;
  stats: Stats | null;
  /** This launcher's game, from its first "running" until its end arrives; an adopted game has none. */
  gameRun: GameRun | null;
  /** The sessions of this launcher's games that have ended since the statistics were last read. */
  endedSessions: EndedSession[];
  logs: ConsoleLine[];
  news: NewsSlice;
  packMinecraft: string;
  configPresets: ConfigPreset[];
  ui: UiSlice;
  system: SystemSlice;
  launcherUpdate: UpdateProgress | null;
}

export interface NewBuild {
  name: string;
  clientDir: string;
  minecraft?: string | null;
  loader?: string | null;
  loaderVersion?: string | null;
}

export type BuildPatch = Partial<
  Pick<BuildEntry, 'name' | 'manifestUrl' | 'clientDir' | 'minecraft' | 'loader' | 'loaderVersion' | 'configPreset'>
>;

export interface QuietOption {
  silent?: boolean;
}

export interface LauncherActions {
  // sign-in and start-up
  loginOffline(nickname: string, password: string, create: boolean): Promise<void>;
  changePassword(currentPassword: string | null, newPassword: string): Promise<boolean>;
  loginAdmin(nickname: string, password: string): Promise<void>;
  loginMicrosoft(): Promise<void>;
  cancelMicrosoft(): void;
  checkMicrosoft(): Promise<void>;
  logout(): Promise<void>;
  loadSession(): Promise<void>;
  refreshProfile(): Promise<void>;
  boot(): Promise<void>;

  // settings and builds
  loadSettings(): Promise<void>;
  saveSettings(patch: Partial<Settings>): Promise<void>;
  resetSettings(): Promise<void>;
  addBuild(input: NewBuild): Promise<void>;
  updateBuild(id: string, patch: BuildPatch): Promise<void>;
  removeBuild(id: string): Promise<void>;
  setActiveBuild(id: string): Promise<void>;

  // config presets
  loadConfigPresets(): Promise<void>;
  importConfigPreset(name: string, source: string): Promise<ConfigPreset>;
  saveConfigPresetFromBuild(name: string, clientDir: string): Promise<ConfigPreset>;
  deleteConfigPreset(id: string): Promise<void>;
  chooseConfigPreset(buildId: string, presetId: string): Promise<number>;

  // pack, news, server, friends, presence
  loadPackInfo(): Promise<void>;
  loadNews(options?: QuietOption): Promise<void>;
  createNews(fields: NewsFields): Promise<void>;
  updateNews(id: string, fields: NewsFields): Promise<void>;
  deleteNews(id: string): Promise<void>;
  markNewsSeen(): void;
  refreshServerStatus(): Promise<void>;
  loadFriends(options?: QuietOption): Promise<void>;
  sendFriendRequest(nickname: string): Promise<void>;
  respondFriendRequest(id: string, accept: boolean): Promise<void>;
  removeFriend(id: string): Promise<void>;
  sendHeartbeat(): Promise<void>;
  setInvisible(invisible: boolean): Promise<void>;

  // the game
  play(): Promise<void>;
  stop(): Promise<void>;
  syncGameState(): Promise<void>;

  // statistics, screens, toasts, events, system
  loadStats(): Promise<void>;
  setScreen(screen: Screen): void;
  toast(kind: ToastKind, message: string): void;
  dismissToast(): void;
  initEvents(): void;
  loadSystem(): Promise<void>;
}

export type LauncherStore = LauncherState & LauncherActions;

export type SetState = (partial: Partial<LauncherState>) => void;
export type GetState = () => LauncherStore;
