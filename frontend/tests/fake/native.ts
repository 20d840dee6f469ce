// An in-memory stand-in for the launcher's native side, installed where the
// shell would put its bridge (`window.__ZL__`), so the real shell module and
// everything above it run unchanged. Arguments and payloads cross it as JSON,
// like the real bridge: an `undefined` key arrives as an absent key.

import type { NativeBridge, Unlisten } from '../../src/platform/shell';
import { base64ToBytes, bytesToBase64 } from '../../src/platform/shell';
import type {
  LaunchState,
  LauncherPaths,
  McSession,
  ModCheckResult,
  ServerProbeResult,
  Settings,
  SyncProgress,
} from '../../src/core/nativeTypes';
import { InvalidArgs, defaultSettings, normaliseSettings } from './settings';

export type Args = Record<string, unknown>;
export type Answer = (args: Args, native: FakeNative) => unknown;

export interface Call {
  name: string;
  args: Args;
}

// The launcher's own commands and the keys each one requires.
const requiredKeys: Record<string, readonly string[]> = {
  get_paths: [],
  get_settings: [],
  save_settings: ['settings'],
  reset_settings: [],
  secure_store_session: ['data'],
  secure_load_session: [],
  secure_clear_session: [],
  msauth_configured: [],
  msauth_begin: [],
  msauth_poll: ['deviceCode'],
  msauth_refresh: [],
  msauth_signed_in: [],
  msauth_clear: [],
  detect_java: [],
  get_system_ram_mb: [],
  sync_client: ['manifest', 'clientDir'],
  launch_minecraft: ['options'],
  stop_minecraft: [],
  game_running: [],
  probe_servers: ['endpoints'],
  import_build_zip: ['zipPath', 'destDir'],
  modrinth_search: ['query', 'projectType', 'loader', 'gameVersion'],
  modrinth_install: ['projectId', 'projectType', 'clientDir', 'loader', 'gameVersion'],
  check_build_mods: ['baseDir', 'buildDir', 'minecraft', 'loaderVersion'],
  base_mod_ids: ['baseDir'],
  disable_build_mod: ['buildDir', 'file'],
  config_presets_list: [],
  config_preset_import: ['name', 'source'],
  config_preset_from_build: ['name', 'clientDir'],
  config_preset_delete: ['id'],
  config_preset_apply: ['id', 'clientDir'],
  open_dir: ['path'],
  open_url: ['url'],
  read_skin_preview: ['path'],
  get_stats: [],
};

export const nativeCommandNames: readonly string[] = Object.keys(requiredKeys);

function jsonCopy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

function asText(error: unknown): string {
  if (typeof error === 'string') return error;
  return error instanceof Error ? error.message : String(error);
}

export interface FakeNativeOptions {
  dataRoot?: string;
  settings?: Partial<Settings>;
  session?: string | null;
}

export class FakeNative implements NativeBridge {
  readonly dataRoot: string;
  settings: Settings;
  /** The secret store's back-end session text. */
  session: string | null;
  msaSignedIn = false;
  gameRunning = false;
  systemRamMb = 16384;
  readonly calls: Call[] = [];

  // Scripted answers of the PLAY commands.
  /** Emitted on "sync://progress", in order, while `sync_client` runs. */
  syncProgress: SyncProgress[] = [];
  /** `sync_client` rejects with this text after its progress, when set. */
  syncFailure: string | null = null;
  modCheck: ModCheckResult = { compatible: [], problems: [], addModsArg: null };
  /** `msauth_refresh` answers this session; null makes it reject. */
  mcSession: McSession | null = { mcAccessToken: 'mc-access', mcUuid: 'mc-uuid', xuid: 'xuid', name: 'Player', expiresAt: 0 };
  /** `probe_servers` answers these results; null makes it reject. */
  probeResults: ServerProbeResult[] | null = [];
  /** Emitted on "launch://state" once `launch_minecraft` has started the game. */
  launchStates: LaunchState[] = [];
  /** `launch_minecraft` rejects with this text, when set. */
  launchFailure: string | null = null;

  private readonly answers = new Map<string, Answer>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private readonly builtIns: Record<string, Answer>;

  constructor(options: FakeNativeOptions = {}) {
    this.dataRoot = options.dataRoot ?? '/home/player/Library/Application Support/Zarvo';
    this.settings = normaliseSettings({ ...options.settings }, this.dataRoot);
    this.session = options.session ?? null;
    this.builtIns = {
      get_settings: () => this.settings,
      save_settings: (args) => (this.settings = normaliseSettings(args.settings, this.dataRoot)),
      reset_settings: () => (this.settings = defaultSettings(this.dataRoot)),
      get_paths: (args) => this.paths(args.clientDir),
      secure_store_session: (args) => {
        if (typeof args.data !== 'string') throw new InvalidArgs('invalid type: expected a string');
        this.session = args.data;
        return null;
      },
      secure_load_session: () => this.session,
      secure_clear_session: () => (this.session = null),
      msauth_configured: (args) => typeof args.clientId === 'string' && args.clientId.trim() !== '',
      msauth_signed_in: () => this.msaSignedIn,
      msauth_clear: () => {
        this.msaSignedIn = false;
        return null;
      },
      game_running: () => this.gameRunning,
      get_system_ram_mb: () => this.systemRamMb,
      detect_java: () => [],
      config_presets_list: () => [],
      get_stats: () => ({ playTimeSecs: 0, sessions: 0, lastPlayed: null }),
      sync_client: async () => {
        for (const progress of this.syncProgress) {
          await Promise.resolve();
          this.emit('sync://progress', progress);
        }
        if (this.syncFailure !== null) throw this.syncFailure;
        return { downloaded: 0, removed: 0, verified: 0, skipped: 0 };
      },
      check_build_mods: () => this.modCheck,
      msauth_refresh: () => {
        if (!this.mcSession) throw 'Not signed in with Microsoft.';
        return this.mcSession;
      },
      probe_servers: () => {
        if (!this.probeResults) throw 'probe failed';
        return this.probeResults;
      },
      launch_minecraft: () => {
        if (this.launchFailure !== null) throw this.launchFailure;
        this.gameRunning = true;
        for (const state of this.launchStates) this.emit('launch://state', state);
        return null;
      },
      stop_minecraft: () => {
        this.gameRunning = false;
        return null;
      },
    };
  }

  /** Scripts the answer of a command: a value, or what the function returns (a thrown text rejects). */
  answer(name: string, answer: Answer): this;
  answer(name: string, value: unknown): this;
  answer(name: string, answer: unknown): this {
    this.answers.set(name, typeof answer === 'function' ? (answer as Answer) : () => answer);
    return this;
  }

  /** Makes a command reject with the given text. */
  fail(name: string, text: string): this {
    return this.answer(name, () => {
      throw text;
    });
  }

  /** The argument objects of every call of one command, in call order. */
  callsOf(name: string): Args[] {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }

  listenerCount(channel: string): number {
    return this.listeners.get(channel)?.size ?? 0;
  }

  /** Sends an event to every listener of the channel, as native code would. */
  emit(channel: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(channel) ?? [])]) handler(jsonCopy(payload));
  }

  invoke(name: string, args: Args): Promise<unknown> {
    const sent = jsonCopy(args ?? {});
    this.calls.push({ name, args: sent });
    return this.run(name, sent);
  }

  listen(channel: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    let handlers = this.listeners.get(channel);
    if (!handlers) this.listeners.set(channel, (handlers = new Set()));
    const own = (payload: unknown) => handler(payload);
    handlers.add(own);
    return Promise.resolve(() => {
      handlers.delete(own);
    });
  }

  /**
   * Serves the shell's HTTP plug-in commands with a real fetch (by default the
   * runtime's own), so back-end requests reach a loopback server of the test.
   */
  serveHttp(fetchImpl: typeof fetch = globalThis.fetch, origins: Record<string, string> = {}): this {
    const target = (url: string) => {
      for (const [from, to] of Object.entries(origins)) {
        if (url === from || url.startsWith(`${from}/`)) return to + url.slice(from.length);
      }
      return url;
    };
    let nextRid = 1;
    const requests = new Map<number, Promise<Response>>();
    const controllers = new Map<number, AbortController>();
    const responses = new Map<number, Response>();
    this.answer('plugin:http|fetch', (args) => {
      const rid = nextRid++;
      const controller = new AbortController();
      const data = typeof args.data === 'string' ? base64ToBytes(args.data) : undefined;
      const request = fetchImpl(target(String(args.url)), {
        method: String(args.method),
        headers: args.headers as [string, string][],
        body: data,
        redirect: 'manual',
        signal: controller.signal,
      });
      request.catch(() => undefined);
      requests.set(rid, request);
      controllers.set(rid, controller);
      return rid;
    });
    this.answer('plugin:http|fetch_send', async (args) => {
      const rid = Number(args.rid);
      const request = requests.get(rid);
      requests.delete(rid);
      if (!request) throw 'the request was cancelled';
      const response = await request.catch((error: unknown) => {
        throw `error sending request: ${asText(error)}`;
      });
      responses.set(rid, response);
      return {
        status: response.status,
        statusText: response.statusText,
        url: response.url,
        headers: [...response.headers.entries()],
        rid,
      };
    });
    this.answer('plugin:http|fetch_read_body', async (args) => {
      const rid = Number(args.rid);
      const response = responses.get(rid);
      responses.delete(rid);
      if (!response) throw 'the response body was already read or cancelled';
      const bytes = new Uint8Array(await response.arrayBuffer());
      controllers.delete(rid);
      return bytesToBase64(bytes);
    });
    this.answer('plugin:http|fetch_cancel', (args) => {
      const rid = Number(args.rid);
      controllers.get(rid)?.abort();
      controllers.delete(rid);
      requests.delete(rid);
      return null;
    });
    this.answer('plugin:http|fetch_cancel_body', (args) => {
      const rid = Number(args.rid);
      void responses.get(rid)?.body?.cancel();
      responses.delete(rid);
      controllers.delete(rid);
      return null;
    });
    return this;
  }

  private paths(clientDir: unknown): LauncherPaths {
    const given = typeof clientDir === 'string' ? clientDir.trim() : '';
    const client = given !== '' ? given : this.settings.clientDir;
    const root = this.dataRoot;
    return {
      root,
      client,
      mods: `${client}/mods`,
      config: `${client}/config`,
      resourcepacks: `${client}/resourcepacks`,
      shaderpacks: `${client}/shaderpacks`,
      cache: `${root}/cache`,
      logs: `${root}/logs`,
      versions: `${root}/versions`,
      assets: `${root}/assets`,
      libraries: `${root}/libraries`,
    };
  }

  private async run(name: string, args: Args): Promise<unknown> {
    const scripted = this.answers.get(name);
    const required = requiredKeys[name];
    if (!scripted && !required && !name.startsWith('plugin:')) throw `Command ${name} not found`;
    for (const key of required ?? []) {
      if (args[key] === undefined) throw `invalid args \`${key}\` for command \`${name}\`: missing required key ${key}`;
    }
    try {
      const answer = scripted ?? this.builtIns[name];
      const result = answer ? await answer(args, this) : null;
      return jsonCopy(result ?? null);
    } catch (error) {
      if (error instanceof InvalidArgs) {
        const key = Object.keys(args)[0] ?? '';
        throw `invalid args \`${key}\` for command \`${name}\`: ${error.message}`;
      }
      throw asText(error);
    }
  }
}

/** The origin the test bundle talks to; requests to it reach the test's fake back end. */
export const testBackendOrigin = 'http://127.0.0.1:8080';

/** Lets back-end requests of the front end reach a fake back end listening at `origin`. */
export function serveBackend(native: FakeNative, origin: string): FakeNative {
  return native.serveHttp(globalThis.fetch, { [testBackendOrigin]: origin });
}

/** Puts a fresh fake where the shell's bridge lives and hands it back. */
export function installFakeNative(options: FakeNativeOptions = {}): FakeNative {
  const native = new FakeNative(options);
  window.__ZL__ = native;
  return native;
}

export function removeFakeNative(): void {
  delete window.__ZL__;
}
