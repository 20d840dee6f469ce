// Thin wrappers over the native commands and event channels. Each wrapper only
// builds the command's argument object and hands back the shell's promise: it
// resolves with the JSON result and rejects with the native error's text. The
// native side trims and checks the values, so nothing here does.

import { buildSettings } from '../config/buildSettings';
import { invoke, listen, type Unlisten } from '../platform/shell';
import type {
  BuildImportResult,
  ConfigPreset,
  DeviceCodeStart,
  JavaInstallation,
  LaunchOptions,
  LaunchState,
  ListedEndpoint,
  LauncherPaths,
  LogLine,
  McSession,
  ModCheckRequest,
  ModCheckResult,
  ModrinthInstallRequest,
  ModrinthInstallResult,
  ModrinthSearchRequest,
  PollResult,
  SearchHit,
  ServerProbeResult,
  Settings,
  SkinPreview,
  Stats,
  SyncProgress,
  SyncSummary,
  UpdateProgress,
} from './nativeTypes';

/** A command that answers a list: anything else it answers reads as an empty list, so no screen meets null. */
function invokeList<T>(name: string, args: Record<string, unknown>): Promise<T[]> {
  return invoke<unknown>(name, args).then((answer) => (Array.isArray(answer) ? (answer as T[]) : []));
}

export const eventNames = {
  syncProgress: 'sync://progress',
  mcLog: 'mc://log',
  mcLogs: 'mc://logs',
  launchState: 'launch://state',
  launcherUpdate: 'launcher://update',
} as const;

function blankToNull(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}

/** The Microsoft application id of this build; null when the build offers no Microsoft sign-in. */
export const microsoftClientId: string | null = blankToNull(buildSettings.microsoftClientId);

function on<T>(channel: string, handler: (payload: T) => void): Promise<Unlisten> {
  return listen<T>(channel, handler);
}

export const commands = {
  get_paths: (clientDir?: string | null) =>
    invoke<LauncherPaths>('get_paths', { clientDir: clientDir ?? null }),
  get_settings: () => invoke<Settings>('get_settings', {}),
  save_settings: (settings: Settings) => invoke<Settings>('save_settings', { settings }),
  reset_settings: () => invoke<Settings>('reset_settings', {}),

  secure_store_session: (data: string) => invoke<null>('secure_store_session', { data }),
  secure_load_session: () => invoke<string | null>('secure_load_session', {}),
  secure_clear_session: () => invoke<null>('secure_clear_session', {}),

  msauth_configured: (clientId: string | null = microsoftClientId) =>
    invoke<boolean>('msauth_configured', { clientId }),
  msauth_begin: (clientId: string | null = microsoftClientId) =>
    invoke<DeviceCodeStart>('msauth_begin', { clientId }),
  msauth_poll: (deviceCode: string, clientId: string | null = microsoftClientId) =>
    invoke<PollResult>('msauth_poll', { clientId, deviceCode }),
  msauth_refresh: (clientId: string | null = microsoftClientId) =>
    invoke<McSession>('msauth_refresh', { clientId }),
  msauth_signed_in: () => invoke<boolean>('msauth_signed_in', {}),
  msauth_clear: () => invoke<null>('msauth_clear', {}),

  detect_java: () => invokeList<JavaInstallation>('detect_java', {}),
  get_system_ram_mb: () => invoke<number>('get_system_ram_mb', {}),

  // The manifest as the back end served it, whatever it is: the native side reads it strictly.
  sync_client: (manifest: unknown, clientDir: string) =>
    invoke<SyncSummary>('sync_client', { manifest, clientDir }),
  launch_minecraft: (options: LaunchOptions) => invoke<unknown>('launch_minecraft', { options }),
  stop_minecraft: () => invoke<null>('stop_minecraft', {}),
  game_running: () => invoke<boolean>('game_running', {}),
  // The addresses as the manifest lists them: the native side refuses a list it cannot read.
  probe_servers: (endpoints: ListedEndpoint[]) =>
    invokeList<ServerProbeResult>('probe_servers', { endpoints }),

  import_build_zip: (zipPath: string, destDir: string) =>
    invoke<BuildImportResult>('import_build_zip', { zipPath, destDir }),
  modrinth_search: (request: ModrinthSearchRequest) =>
    invokeList<SearchHit>('modrinth_search', {
      query: request.query,
      projectType: request.projectType,
      loader: request.loader,
      gameVersion: request.gameVersion,
      limit: request.limit ?? null,
    }),
  modrinth_install: (request: ModrinthInstallRequest) =>
    invoke<ModrinthInstallResult>('modrinth_install', {
      projectId: request.projectId,
      projectType: request.projectType,
      clientDir: request.clientDir,
      loader: request.loader,
      gameVersion: request.gameVersion,
    }),
  check_build_mods: (request: ModCheckRequest) =>
    invoke<ModCheckResult>('check_build_mods', request as unknown as Record<string, unknown>),
  base_mod_ids: (baseDir: string) => invokeList<string>('base_mod_ids', { baseDir }),
  disable_build_mod: (buildDir: string, file: string) =>
    invoke<null>('disable_build_mod', { buildDir, file }),

  config_presets_list: () => invokeList<ConfigPreset>('config_presets_list', {}),
  config_preset_import: (name: string, source: string) =>
    invoke<ConfigPreset>('config_preset_import', { name, source }),
  config_preset_from_build: (name: string, clientDir: string) =>
    invoke<ConfigPreset>('config_preset_from_build', { name, clientDir }),
  config_preset_delete: (id: string) => invoke<null>('config_preset_delete', { id }),
  config_preset_apply: (id: string, clientDir: string) =>
    invoke<number>('config_preset_apply', { id, clientDir }),

  open_dir: (path: string) => invoke<null>('open_dir', { path }),
  open_url: (url: string) => invoke<null>('open_url', { url }),
  read_skin_preview: (path: string) => invoke<SkinPreview>('read_skin_preview', { path }),
  get_stats: () => invoke<Stats>('get_stats', {}),

  onSyncProgress: (handler: (progress: SyncProgress) => void) => on(eventNames.syncProgress, handler),
  onMcLog: (handler: (line: LogLine) => void) => on(eventNames.mcLog, handler),
  onMcLogs: (handler: (lines: LogLine[]) => void) => on(eventNames.mcLogs, handler),
  onLaunchState: (handler: (state: LaunchState) => void) => on(eventNames.launchState, handler),
  onLauncherUpdate: (handler: (progress: UpdateProgress) => void) =>
    on(eventNames.launcherUpdate, handler),
};

export const somethingWentWrong = 'Something went wrong.';

/** The words a toast or form shows for any failure. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  return somethingWentWrong;
}
