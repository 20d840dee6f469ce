// The records the native commands take and give, as the front end sees them.

export type UiStyle = 'glass' | 'flat' | 'pixel' | 'space';
export type LoaderKind = 'vanilla' | 'fabric' | 'forge' | 'neoforge' | 'quilt';

export interface BuildEntry {
  id: string;
  name: string;
  clientDir: string;
  manifestUrl: string;
  minecraft: string;
  loader: string;
  loaderVersion: string | null;
  configPreset: string;
}

export interface Settings {
  clientDir: string;
  ramMb: number;
  javaPath: string | null;
  autoConnect: boolean;
  closeOnLaunch: boolean;
  minimizeOnLaunch: boolean;
  autoCheckUpdates: boolean;
  fullscreen: boolean;
  jvmArgs: string;
  accentHue: number;
  accentSat: number;
  uiStyle: UiStyle;
  halloween: boolean;
  invisible: boolean;
  builds: BuildEntry[];
  activeBuildId: string;
  serverConfigPreset: string;
}

export interface LauncherPaths {
  root: string;
  client: string;
  mods: string;
  config: string;
  resourcepacks: string;
  shaderpacks: string;
  cache: string;
  logs: string;
  versions: string;
  assets: string;
  libraries: string;
}

export interface DeviceCodeStart {
  deviceCode: string;
  userCode: string;
  verificationUri: string;
  expiresIn: number;
  interval: number;
}

export interface McSession {
  mcAccessToken: string;
  mcUuid: string;
  xuid: string;
  name: string;
  expiresAt: number;
}

/** `slowDown` asks the poller to wait 5 s longer for the rest of the attempt. */
export type PollResult = { status: 'pending'; slowDown?: boolean } | { status: 'complete'; session: McSession };

export interface JavaInstallation {
  path: string;
  version: string;
  major: number;
  is64Bit: boolean;
}

export interface LoaderSpec {
  type: LoaderKind;
  version?: string | null;
}

export interface ServerEndpoint {
  host: string;
  port: number;
  label?: string | null;
  region?: string | null;
}

/** An address as the manifest lists it; the probe refuses a list with one that lacks its host or port. */
export type ListedEndpoint = Partial<ServerEndpoint>;

export interface ServerTarget {
  host: string;
  port: number;
  name?: string | null;
  /** Read by the front end only; the native reader skips it. */
  endpoints?: ListedEndpoint[];
}

export interface ModpackInfo {
  id: string;
  name: string;
  version: string;
  minecraft: string;
  loader: LoaderSpec;
  server: ServerTarget;
}

export interface ManifestFile {
  path: string;
  url: string;
  size?: number;
  sha256: string;
  type?: string;
  required?: boolean;
  clientOnly?: boolean;
  os?: string[] | null;
}

/** Passed to the sync as the back end served it. */
export interface ClientManifest {
  schemaVersion?: number;
  modpack: ModpackInfo;
  files?: ManifestFile[];
  managedPaths?: string[];
  generatedAt?: string;
}

export interface SyncSummary {
  downloaded: number;
  removed: number;
  verified: number;
  skipped: number;
}

export interface LaunchOptions {
  clientDir: string;
  minecraft: string;
  loader: { type: LoaderKind; version: string | null };
  ramMb: number;
  javaPath: string | null;
  username: string;
  uuid: string;
  accessToken: string;
  authXuid: string;
  clientId: string;
  userType: string | null;
  serverHost: string | null;
  serverPort: number | null;
  autoConnect: boolean;
  fullscreen: boolean;
  extraJvmArgs: string[];
}

export interface ServerProbeResult {
  host: string;
  port: number;
  region: string | null;
  label: string | null;
  reachable: boolean;
  latencyMs: number | null;
  loss: number;
  attempts: number;
}

export interface BuildImportResult {
  clientDir: string;
  files: number;
}

export interface ModrinthSearchRequest {
  query: string;
  projectType: string;
  loader: string;
  gameVersion: string;
  limit?: number | null;
}

export interface SearchHit {
  projectId: string;
  slug: string;
  title: string;
  description: string;
  author: string;
  downloads: number;
  iconUrl: string | null;
}

export interface ModrinthInstallRequest {
  projectId: string;
  projectType: string;
  clientDir: string;
  loader: string;
  gameVersion: string;
}

export interface ModrinthInstallResult {
  filename: string;
  projectType: string;
}

export interface ModCheckRequest {
  baseDir: string;
  buildDir: string;
  minecraft: string;
  loaderVersion: string;
}

export interface ModProblem {
  file: string;
  name: string;
  reason: string;
  duplicate: boolean;
}

export interface ModCheckResult {
  compatible: string[];
  problems: ModProblem[];
  addModsArg: string | null;
}

export interface ConfigPreset {
  id: string;
  name: string;
  files: number;
  bytes: number;
  createdAt: number;
  path: string;
}

export interface SkinPreview {
  dataUrl: string;
  width: number;
  height: number;
  model: string;
}

export interface Stats {
  playTimeSecs: number;
  sessions: number;
  lastPlayed: number | null;
}

// ---- event payloads ----

export type SyncPhase = 'checking' | 'downloading' | 'verifying' | 'cleaning' | 'done' | 'error';

export interface SyncProgress {
  phase: SyncPhase;
  currentFile: string | null;
  completedFiles: number;
  totalFiles: number;
  downloadedBytes: number;
  totalBytes: number;
  message: string | null;
}

export interface LogLine {
  stream: 'stdout' | 'stderr' | 'launcher';
  line: string;
}

export type LaunchStatus = 'preparing' | 'installing' | 'launching' | 'running' | 'stopped' | 'error';

export interface LaunchState {
  status: LaunchStatus;
  message: string | null;
  exitCode: number | null;
}

export type UpdatePhase = 'downloading' | 'installing' | 'done' | 'error';

export interface UpdateProgress {
  phase: UpdatePhase;
  version: string | null;
  downloadedBytes: number;
  totalBytes: number;
  message?: string | null;
}
