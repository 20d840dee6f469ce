import { beforeEach, describe, expect, it, vi } from 'vitest';
import { commands, errorText, eventNames, microsoftClientId } from '../../src/core/commands';
import type { ClientManifest, LaunchOptions, Settings } from '../../src/core/nativeTypes';
import { type FakeNative, installFakeNative, nativeCommandNames } from '../fake/native';

const manifest = {
  modpack: {
    id: 'zarvo',
    name: 'Zarvo',
    version: '7',
    minecraft: '1.20.1',
    loader: { type: 'fabric', version: '0.15.11' },
    server: { host: 'play.example', port: 25565 },
  },
  files: [],
} satisfies ClientManifest;

const options = {
  clientDir: '/c',
  minecraft: '1.20.1',
  loader: { type: 'fabric', version: '0.15.11' },
  ramMb: 4096,
  javaPath: null,
  username: 'Steve',
  uuid: 'u',
  accessToken: '',
  authXuid: '',
  clientId: '',
  userType: null,
  serverHost: null,
  serverPort: null,
  autoConnect: true,
  fullscreen: false,
  extraJvmArgs: ['-Dzarvo.halloween=true'],
} satisfies LaunchOptions;

const endpoints = [{ host: 'a.example', port: 25565, label: 'A', region: 'eu' }];
const modCheck = { baseDir: '/c', buildDir: '/b', minecraft: '1.20.1', loaderVersion: '' };
const search = { query: 'sodium', projectType: 'mod', loader: 'fabric', gameVersion: '1.20.1' };

let native: FakeNative;
beforeEach(() => {
  native = installFakeNative();
});

describe('command wrappers', () => {
  // What each call sends across the bridge, after the JSON trip: an absent
  // optional value must arrive as null, never as a missing key.
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ['get_paths without a folder', () => commands.get_paths(), 'get_paths', { clientDir: null }],
    ['get_paths with null', () => commands.get_paths(null), 'get_paths', { clientDir: null }],
    ['get_paths keeps an empty text', () => commands.get_paths(''), 'get_paths', { clientDir: '' }],
    ['get_paths with a folder', () => commands.get_paths(' /games/x '), 'get_paths', { clientDir: ' /games/x ' }],
    ['get_settings', () => commands.get_settings(), 'get_settings', {}],
    ['reset_settings', () => commands.reset_settings(), 'reset_settings', {}],
    ['secure_store_session', () => commands.secure_store_session(' {"a":1} '), 'secure_store_session', { data: ' {"a":1} ' }],
    ['secure_load_session', () => commands.secure_load_session(), 'secure_load_session', {}],
    ['secure_clear_session', () => commands.secure_clear_session(), 'secure_clear_session', {}],
    ['msauth_configured uses the build id', () => commands.msauth_configured(), 'msauth_configured', { clientId: null }],
    ['msauth_configured with an id', () => commands.msauth_configured('app'), 'msauth_configured', { clientId: 'app' }],
    ['msauth_begin', () => commands.msauth_begin(), 'msauth_begin', { clientId: null }],
    ['msauth_poll sends both keys', () => commands.msauth_poll('dc-1'), 'msauth_poll', { clientId: null, deviceCode: 'dc-1' }],
    ['msauth_poll with an id', () => commands.msauth_poll('dc-1', 'app'), 'msauth_poll', { clientId: 'app', deviceCode: 'dc-1' }],
    ['msauth_refresh', () => commands.msauth_refresh(), 'msauth_refresh', { clientId: null }],
    ['msauth_signed_in', () => commands.msauth_signed_in(), 'msauth_signed_in', {}],
    ['msauth_clear', () => commands.msauth_clear(), 'msauth_clear', {}],
    ['detect_java', () => commands.detect_java(), 'detect_java', {}],
    ['get_system_ram_mb', () => commands.get_system_ram_mb(), 'get_system_ram_mb', {}],
    ['sync_client', () => commands.sync_client(manifest, '/c'), 'sync_client', { manifest, clientDir: '/c' }],
    ['launch_minecraft', () => commands.launch_minecraft(options), 'launch_minecraft', { options }],
    ['stop_minecraft', () => commands.stop_minecraft(), 'stop_minecraft', {}],
    ['game_running', () => commands.game_running(), 'game_running', {}],
    ['probe_servers', () => commands.probe_servers(endpoints), 'probe_servers', { endpoints }],
    ['import_build_zip', () => commands.import_build_zip('/a.zip', '/b'), 'import_build_zip', { zipPath: '/a.zip', destDir: '/b' }],
    ['modrinth_search without a limit', () => commands.modrinth_search(search), 'modrinth_search', { ...search, limit: null }],
    ['modrinth_search keeps a limit of 0', () => commands.modrinth_search({ ...search, limit: 0 }), 'modrinth_search', { ...search, limit: 0 }],
    ['modrinth_search with a limit', () => commands.modrinth_search({ ...search, limit: 20 }), 'modrinth_search', { ...search, limit: 20 }],
    [
      'modrinth_search sends only its own keys',
      () => commands.modrinth_search({ ...search, page: 3 } as typeof search),
      'modrinth_search',
      { ...search, limit: null },
    ],
    [
      'modrinth_install sends only its own keys',
      () =>
        commands.modrinth_install({
          projectId: 'AANobbMI',
          projectType: 'mod',
          clientDir: '/b',
          loader: 'fabric',
          gameVersion: '1.20.1',
          title: 'Sodium',
        } as Parameters<typeof commands.modrinth_install>[0]),
      'modrinth_install',
      { projectId: 'AANobbMI', projectType: 'mod', clientDir: '/b', loader: 'fabric', gameVersion: '1.20.1' },
    ],
    ['check_build_mods', () => commands.check_build_mods(modCheck), 'check_build_mods', modCheck],
    ['base_mod_ids', () => commands.base_mod_ids('/c'), 'base_mod_ids', { baseDir: '/c' }],
    ['disable_build_mod', () => commands.disable_build_mod('/b', 'x.jar'), 'disable_build_mod', { buildDir: '/b', file: 'x.jar' }],
    ['config_presets_list', () => commands.config_presets_list(), 'config_presets_list', {}],
    ['config_preset_import', () => commands.config_preset_import('Mine', '/src'), 'config_preset_import', { name: 'Mine', source: '/src' }],
    ['config_preset_from_build', () => commands.config_preset_from_build('Mine', '/b'), 'config_preset_from_build', { name: 'Mine', clientDir: '/b' }],
    ['config_preset_delete', () => commands.config_preset_delete('p1'), 'config_preset_delete', { id: 'p1' }],
    ['config_preset_apply', () => commands.config_preset_apply('p1', '/c'), 'config_preset_apply', { id: 'p1', clientDir: '/c' }],
    ['open_dir', () => commands.open_dir('/c/mods'), 'open_dir', { path: '/c/mods' }],
    ['open_url', () => commands.open_url('https://example.org'), 'open_url', { url: 'https://example.org' }],
    ['read_skin_preview', () => commands.read_skin_preview('/s.png'), 'read_skin_preview', { path: '/s.png' }],
    ['get_stats', () => commands.get_stats(), 'get_stats', {}],
  ];

  it.each(cases)('%s', async (_label, call, name, args) => {
    await call();
    expect(native.calls).toStrictEqual([{ name, args }]);
  });

  it('save_settings sends the whole record under "settings"', async () => {
    const settings: Settings = { ...(await commands.get_settings()), ramMb: 6144 };
    native.calls.length = 0;
    await commands.save_settings(settings);
    expect(native.calls).toStrictEqual([{ name: 'save_settings', args: { settings } }]);
  });

  it('declares the 35 commands in order, each under its own name', () => {
    const wrappers = Object.keys(commands).filter((key) => !key.startsWith('on'));
    expect(wrappers).toStrictEqual([...nativeCommandNames]);
  });

  it('resolves with the native result and rejects with the native text unchanged', async () => {
    native.answer('base_mod_ids', ['fabric-api', 'sodium']);
    native.fail('open_url', 'Only secure https links can be opened.');
    await expect(commands.base_mod_ids('/c')).resolves.toStrictEqual(['fabric-api', 'sodium']);
    await expect(commands.open_url('http://x')).rejects.toBe('Only secure https links can be opened.');
    await expect(commands.stop_minecraft()).resolves.toBeNull();
  });

  it.each<[string, () => Promise<unknown[]>]>([
    ['detect_java', () => commands.detect_java()],
    ['probe_servers', () => commands.probe_servers([])],
    ['modrinth_search', () => commands.modrinth_search({ query: '', projectType: 'mod', loader: 'fabric', gameVersion: '1.21' })],
    ['base_mod_ids', () => commands.base_mod_ids('/c')],
    ['config_presets_list', () => commands.config_presets_list()],
  ])('%s that answers something other than a list gives an empty list', async (name, call) => {
    for (const answer of [null, { items: [] }, 'none', 7]) {
      native.answer(name, answer);
      await expect(call()).resolves.toStrictEqual([]);
    }
  });
});

describe('microsoftClientId', () => {
  it.each([
    ['', null],
    ['  \t ', null],
    ['  00000000-aaaa-bbbb  ', '00000000-aaaa-bbbb'],
  ])('build value %j gives %j, and the Microsoft commands send it', async (raw, expected) => {
    vi.stubEnv('VITE_MICROSOFT_CLIENT_ID', raw);
    vi.resetModules();
    try {
      const fresh = await import('../../src/core/commands');
      expect(fresh.microsoftClientId).toBe(expected);
      await fresh.commands.msauth_poll('dc');
      expect(native.callsOf('msauth_poll')).toStrictEqual([{ clientId: expected, deviceCode: 'dc' }]);
      await expect(fresh.commands.msauth_configured()).resolves.toBe(expected !== null);
    } finally {
      vi.unstubAllEnvs();
    }
  });

  it('ships blank', () => {
    expect(microsoftClientId).toBeNull();
  });
});

describe('event listeners', () => {
  const listeners = [
    ['onSyncProgress', 'sync://progress', { phase: 'downloading', currentFile: 'mods/a.jar', completedFiles: 1, totalFiles: 3, downloadedBytes: 10, totalBytes: 30, message: null }],
    ['onMcLog', 'mc://log', { stream: 'stdout', line: '[main] hello' }],
    ['onMcLogs', 'mc://logs', [{ stream: 'stderr', line: 'a' }, { stream: 'launcher', line: 'b' }]],
    ['onMcLogs', 'mc://logs', []],
    ['onLaunchState', 'launch://state', { status: 'stopped', message: null, exitCode: 0 }],
    ['onLauncherUpdate', 'launcher://update', { phase: 'downloading', version: '1.0.29', downloadedBytes: 5, totalBytes: 0 }],
  ] as const;

  it.each(listeners)('%s on %s hands the handler the payload alone: %j', async (listener, channel, payload) => {
    const received: unknown[] = [];
    const subscribe = commands[listener] as (h: (p: unknown) => void) => Promise<() => void>;
    const unlisten = await subscribe((p) => received.push(p));

    native.emit(channel, payload);
    native.emit('some://other', { not: 'this' });
    expect(received).toStrictEqual([payload]);

    unlisten();
    native.emit(channel, payload);
    expect(received).toHaveLength(1);
    expect(native.listenerCount(channel)).toBe(0);
  });

  it('names the five channels in order', () => {
    expect(Object.entries(eventNames)).toStrictEqual([
      ['syncProgress', 'sync://progress'],
      ['mcLog', 'mc://log'],
      ['mcLogs', 'mc://logs'],
      ['launchState', 'launch://state'],
      ['launcherUpdate', 'launcher://update'],
    ]);
  });
});

describe('errorText', () => {
  class ApiLikeError extends Error {
    override name = 'ApiRequestError';
    constructor(message: string, readonly status: number) {
      super(message);
    }
  }

  it.each([
    ['an error object', new Error('Network error: timed out'), 'Network error: timed out'],
    ['an error subclass', new ApiLikeError('Неверный пароль', 401), 'Неверный пароль'],
    ['a native rejection text', 'Filesystem error: denied', 'Filesystem error: denied'],
    ['an empty text', '', ''],
    ['undefined', undefined, 'Something went wrong.'],
    ['null', null, 'Something went wrong.'],
    ['a number', 42, 'Something went wrong.'],
    ['an object with a message', { message: 'looks like one' }, 'Something went wrong.'],
  ])('%s', (_label, error, expected) => {
    expect(errorText(error)).toBe(expected);
  });
});
