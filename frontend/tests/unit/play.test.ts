// PLAY from the button to the native launch, stop, and adopting a running game.
import { beforeEach, describe, expect, it } from 'vitest';
import type {
  BuildEntry,
  LaunchOptions,
  ManifestFile,
  ModCheckResult,
  ServerProbeResult,
  ServerTarget,
  Settings,
} from '../../src/core/nativeTypes';
import { extraJvmArgs } from '../../src/store/play';
import type { FakeBackend } from '../backend/server.mjs';
import { freshHarness, storeSession, useFakeBackend, type Harness } from '../fake/harness';
import type { Args } from '../fake/native';

const live = useFakeBackend();
let fake: FakeBackend;
let h: Harness;
beforeEach(() => {
  ({ fake, h } = live);
});

const origin = 'http://127.0.0.1:8080';
const mcToken = 'mc-secret-token';
const gameToken = 'gs-secret-token';

type Account = 'nickname' | 'microsoft' | 'microsoftFailing';
type BuildKind = 'server' | 'compatible' | 'incompatible' | 'duplicates' | 'empty' | 'manifestUrl' | 'forge';
type Servers = 'none' | 'one' | 'threeNone' | 'threeSecond' | 'goodAndHostless';

const endpoints = [
  { host: 'eu.zarvo.test', port: 25566, label: 'EU', region: 'eu' },
  { host: 'us.zarvo.test', port: 25567, label: 'US', region: 'us' },
  { host: 'asia.zarvo.test', port: 0, label: 'Asia East', region: 'asia' },
];
const threeProperty = 'eu.zarvo.test:25566|EU;us.zarvo.test:25567|US;asia.zarvo.test:25565|Asia%20East';
const probe = (e: (typeof endpoints)[number], reachable: boolean): ServerProbeResult => ({
  host: e.host, port: e.port, region: e.region, label: e.label, reachable, latencyMs: reachable ? 30 : null, loss: reachable ? 0 : 1, attempts: 3,
});

const serverOf: Record<Servers, ServerTarget | undefined> = {
  none: undefined,
  one: { host: 'play.zarvo.test', port: 25565, name: 'Zarvo', endpoints: [endpoints[0]!] },
  threeNone: { host: 'play.zarvo.test', port: 25565, name: 'Zarvo', endpoints },
  threeSecond: { host: 'play.zarvo.test', port: 25565, name: 'Zarvo', endpoints },
  goodAndHostless: { host: 'play.zarvo.test', port: 25565, name: 'Zarvo', endpoints: [endpoints[0]!, { host: '', port: 25570, label: 'Old' }] },
};
// The lists that are probed: at least two entries, whatever they hold.
const probed: readonly Servers[] = ['threeNone', 'threeSecond', 'goodAndHostless'];

const addMods = '-Dfabric.addMods=/games/b1/mods/a.jar:/games/b1/mods/b.jar';
const modChecks: Partial<Record<BuildKind, ModCheckResult>> = {
  compatible: { compatible: ['a', 'b'], problems: [], addModsArg: addMods },
  incompatible: {
    compatible: ['a'],
    problems: [
      { file: 'x.jar', name: 'X Mod', reason: 'нужен Forge', duplicate: false },
      { file: 'sodium.jar', name: 'Sodium', reason: 'уже есть в Zarvo', duplicate: true },
      { file: 'y.jar', name: 'Y', reason: 'нужна 1.20', duplicate: false },
    ],
    addModsArg: '-Dfabric.addMods=/games/b1/mods/a.jar',
  },
  duplicates: { compatible: [], problems: [{ file: 'sodium.jar', name: 'Sodium', reason: 'уже есть в Zarvo', duplicate: true }], addModsArg: null },
  empty: { compatible: [], problems: [], addModsArg: '' },
};

function buildOf(kind: BuildKind): BuildEntry | null {
  if (kind === 'server') return null;
  return {
    id: 'b1', name: 'Моды', clientDir: '/games/b1', manifestUrl: kind === 'manifestUrl' ? 'https://packs.test/m.json' : '',
    minecraft: '26.2', loader: kind === 'forge' ? 'forge' : 'fabric', loaderVersion: null, configPreset: '',
  };
}

interface Row {
  label: string;
  account: Account;
  build: BuildKind;
  servers: Servers;
  session?: 'token' | 'failure';
  outcome?: 'ok' | 'syncFails' | 'launchFails';
  autoConnect?: boolean;
  // The manifest's records written in another form the native reader accepts.
  form?: 'loaderObject' | 'arrays' | 'text';
  // What must happen:
  states: string[];
  logs: string[];
  toasts: Array<[string, string]>;
  options: Partial<LaunchOptions> | null;
  activity?: 'on_zarvo' | 'in_game' | null;
}

const S = {
  preparing: 'preparing:Подготовка…',
  mods: 'launching:Проверка модов сборки «Моды»…',
  ms: 'launching:Обновление сессии Microsoft…',
  choose: 'launching:Выбор лучшего сервера…',
  start: 'launching:Запуск Minecraft…',
};
const jvm = (...middle: string[]) => ['-Dzarvo.accent=#7c3bed', '-Dzarvo.halloween=true', ...middle, '-Xss4m', '-Dname=two words'];
const withSession = `-Dzarvo.session=${gameToken}`;
const backendArg = `-Dzarvo.backend=${origin}`;
const nickId = { username: 'Steve', accessToken: '', authXuid: '', clientId: '', userType: null };
const msId = { username: 'Notch', uuid: 'mc-uuid', accessToken: mcToken, authXuid: 'xuid-1', clientId: '', userType: 'msa' };
const msFailText = 'Не удалось обновить лицензию Microsoft. Войдите через Microsoft ещё раз.';
const noManifestText = 'invalid args `manifest` for command `sync_client`: invalid type: string "Bad Gateway", expected struct ClientManifest at line 1 column 13';

const rows: Row[] = [
  {
    label: 'nickname, server build, manifest without server', account: 'nickname', build: 'server', servers: 'none',
    states: [S.preparing, S.start], logs: [], toasts: [],
    options: { ...nickId, serverHost: null, serverPort: null, extraJvmArgs: jvm(withSession, backendArg) }, activity: 'in_game',
  },
  {
    label: 'nickname, riding build with compatible mods, one endpoint', account: 'nickname', build: 'compatible', servers: 'one',
    states: [S.preparing, S.mods, S.start],
    logs: ['Сборка «Моды»: 2 мод(ов) поверх Zarvo.'],
    toasts: [['success', 'Zarvo + «Моды»: подключено модов из вашей сборки — 2.']],
    options: { ...nickId, serverHost: 'play.zarvo.test', serverPort: 25565, extraJvmArgs: jvm(withSession, backendArg, '-Dzarvo.servers=eu.zarvo.test:25566|EU', addMods) },
    activity: 'on_zarvo',
  },
  {
    label: 'nickname, incompatible mods, three endpoints with the second reachable, no game session', account: 'nickname', build: 'incompatible', servers: 'threeSecond', session: 'failure',
    states: [S.preparing, S.mods, S.choose, S.start],
    logs: [
      'Сборка «Моды»: 1 мод(ов) поверх Zarvo.',
      'Не загружен x.jar: нужен Forge',
      'Не загружен sodium.jar: уже есть в Zarvo',
      'Не загружен y.jar: нужна 1.20',
      'Автоподключение: выбран US (us.zarvo.test:25567).',
    ],
    toasts: [['error', 'Несовместимы со сборкой Zarvo и не загружены: X Mod, Y. Уберите их в «Сборки».']],
    options: { ...nickId, serverHost: 'us.zarvo.test', serverPort: 25567, extraJvmArgs: jvm(backendArg, `-Dzarvo.servers=${threeProperty}`, '-Dfabric.addMods=/games/b1/mods/a.jar') },
    activity: 'on_zarvo',
  },
  {
    label: 'nickname, duplicates only, three endpoints none reachable', account: 'nickname', build: 'duplicates', servers: 'threeNone',
    states: [S.preparing, S.mods, S.choose, S.start],
    logs: ['Сборка «Моды»: 0 мод(ов) поверх Zarvo.', 'Не загружен sodium.jar: уже есть в Zarvo', 'Автоподключение: выбран Zarvo (play.zarvo.test:25565).'],
    toasts: [['info', 'В сборке «Моды» нет своих модов — запускается чистая Zarvo.']],
    options: { ...nickId, serverHost: 'play.zarvo.test', serverPort: 25565, extraJvmArgs: jvm(withSession, backendArg, `-Dzarvo.servers=${threeProperty}`) },
    activity: 'on_zarvo',
  },
  {
    label: 'nickname, riding build without mods, auto-connect off', account: 'nickname', build: 'empty', servers: 'one', autoConnect: false,
    states: [S.preparing, S.mods, S.start],
    logs: ['Сборка «Моды»: 0 мод(ов) поверх Zarvo.'],
    toasts: [['info', 'В сборке «Моды» нет своих модов — запускается чистая Zarvo.']],
    options: { ...nickId, serverHost: 'play.zarvo.test', serverPort: 25565, autoConnect: false, extraJvmArgs: jvm(withSession, backendArg, '-Dzarvo.servers=eu.zarvo.test:25566|EU') },
    activity: 'in_game',
  },
  {
    label: 'nickname, a manifest-URL build', account: 'nickname', build: 'manifestUrl', servers: 'none',
    states: [S.preparing, S.start], logs: [],
    toasts: [['info', 'Сборка «Моды» не подходит к Zarvo 26.2 Fabric — запускается чистая Zarvo.']],
    options: { ...nickId, serverHost: null, serverPort: null, extraJvmArgs: jvm(withSession, backendArg) }, activity: 'in_game',
  },
  {
    label: 'nickname, a forge build', account: 'nickname', build: 'forge', servers: 'one',
    states: [S.preparing, S.start], logs: [],
    toasts: [['info', 'Сборка «Моды» не подходит к Zarvo 26.2 Fabric — запускается чистая Zarvo.']],
    options: { ...nickId, serverHost: 'play.zarvo.test', serverPort: 25565, extraJvmArgs: jvm(withSession, backendArg, '-Dzarvo.servers=eu.zarvo.test:25566|EU') },
    activity: 'on_zarvo',
  },
  {
    label: 'Microsoft renewed, server build, three endpoints', account: 'microsoft', build: 'server', servers: 'threeSecond',
    states: [S.preparing, S.ms, S.choose, S.start],
    logs: ['Автоподключение: выбран US (us.zarvo.test:25567).'], toasts: [],
    options: { ...msId, serverHost: 'us.zarvo.test', serverPort: 25567, extraJvmArgs: jvm(withSession, backendArg, `-Dzarvo.servers=${threeProperty}`) },
    activity: 'on_zarvo',
  },
  {
    label: 'Microsoft renewed, compatible mods, no game session', account: 'microsoft', build: 'compatible', servers: 'one', session: 'failure',
    states: [S.preparing, S.mods, S.ms, S.start],
    logs: ['Сборка «Моды»: 2 мод(ов) поверх Zarvo.'],
    toasts: [['success', 'Zarvo + «Моды»: подключено модов из вашей сборки — 2.']],
    options: { ...msId, serverHost: 'play.zarvo.test', serverPort: 25565, extraJvmArgs: jvm(backendArg, '-Dzarvo.servers=eu.zarvo.test:25566|EU', addMods) },
    activity: 'on_zarvo',
  },
  {
    label: 'Microsoft renewal failing', account: 'microsoftFailing', build: 'compatible', servers: 'one',
    states: [S.preparing, S.mods, S.ms, `error:${msFailText}`],
    logs: ['Сборка «Моды»: 2 мод(ов) поверх Zarvo.'],
    toasts: [['success', 'Zarvo + «Моды»: подключено модов из вашей сборки — 2.'], ['error', msFailText]],
    options: null,
  },
  {
    label: 'the loader as an object of its one word', account: 'nickname', build: 'compatible', servers: 'one', form: 'loaderObject',
    states: [S.preparing, S.mods, S.start],
    logs: ['Сборка «Моды»: 2 мод(ов) поверх Zarvo.'],
    toasts: [['success', 'Zarvo + «Моды»: подключено модов из вашей сборки — 2.']],
    options: { ...nickId, serverHost: 'play.zarvo.test', serverPort: 25565, extraJvmArgs: jvm(withSession, backendArg, '-Dzarvo.servers=eu.zarvo.test:25566|EU', addMods) },
    activity: 'on_zarvo',
  },
  {
    label: 'the manifest, its pack, loader and server as arrays', account: 'nickname', build: 'server', servers: 'one', form: 'arrays',
    states: [S.preparing, S.start], logs: [], toasts: [],
    options: { ...nickId, serverHost: 'play.zarvo.test', serverPort: 25565, extraJvmArgs: jvm(withSession, backendArg, '-Dzarvo.servers=play.zarvo.test:25565|Zarvo') },
    activity: 'on_zarvo',
  },
  {
    label: 'a good endpoint and one without a host', account: 'nickname', build: 'server', servers: 'goodAndHostless',
    states: [S.preparing, S.choose, S.start],
    logs: ['Автоподключение: выбран EU (eu.zarvo.test:25566).'], toasts: [],
    options: { ...nickId, serverHost: 'eu.zarvo.test', serverPort: 25566, extraJvmArgs: jvm(withSession, backendArg, '-Dzarvo.servers=eu.zarvo.test:25566|EU') },
    activity: 'on_zarvo',
  },
  {
    label: 'the sync failing', account: 'nickname', build: 'server', servers: 'one', outcome: 'syncFails',
    states: [S.preparing, 'error:Нет места на диске.'], logs: [], toasts: [['error', 'Нет места на диске.']], options: null,
  },
  {
    label: 'a manifest that is no record, handed to the sync as served', account: 'nickname', build: 'server', servers: 'one', form: 'text', outcome: 'syncFails',
    states: [S.preparing, `error:${noManifestText}`], logs: [], toasts: [['error', noManifestText]], options: null,
  },
  {
    label: 'the launch failing', account: 'nickname', build: 'compatible', servers: 'one', outcome: 'launchFails',
    states: [S.preparing, S.mods, S.start, 'error:Minecraft уже запущен. Нажмите «Стоп», чтобы закрыть его.'],
    logs: ['Сборка «Моды»: 2 мод(ов) поверх Zarvo.'],
    toasts: [['success', 'Zarvo + «Моды»: подключено модов из вашей сборки — 2.'], ['error', 'Minecraft уже запущен. Нажмите «Стоп», чтобы закрыть его.']],
    options: null,
  },
];

const manifestFiles: ManifestFile[] = [{ path: 'mods/zarvo.jar', url: 'https://cdn.test/zarvo.jar', size: 1, sha256: 'ab' }];

async function arrange(row: Row) {
  const build = buildOf(row.build);
  h = await freshHarness(fake, {
    settings: {
      clientDir: '/games/zarvo', ramMb: 6144, javaPath: '/opt/java', autoConnect: row.autoConnect ?? true, fullscreen: true,
      jvmArgs: '-Xss4m "-Dname=two words"', builds: build ? [build] : [], activeBuildId: build ? 'b1' : 'server',
    },
  });
  await h.store.getState().loadSettings();
  const microsoft = row.account !== 'nickname';
  const { user } = storeSession(fake, h.native, microsoft ? { nickname: 'Notch', accountType: 'microsoft' } : { nickname: 'Steve', offlineUuid: 'steve-uuid' });
  await h.store.getState().refreshProfile();
  const server = serverOf[row.servers];
  if (row.form === 'text') {
    fake.state.manifest = 'Bad Gateway';
  } else if (row.form === 'arrays') {
    fake.state.manifest = [1, ['zarvo', 'Zarvo', '2', '26.2', ['fabric', '0.17.2'], [server!.host, server!.port, server!.name]], manifestFiles, ['mods']];
  } else {
    fake.state.manifest = {
      modpack: {
        id: 'zarvo', name: 'Zarvo', version: '2', minecraft: '26.2',
        loader: { type: row.form === 'loaderObject' ? { fabric: null } : 'fabric', version: '0.17.2' },
        ...(server ? { server } : {}),
      },
      files: manifestFiles,
      managedPaths: ['mods'],
    };
  }
  if (row.session === 'failure') fake.fault('POST', '/api/game/session', { status: 500 });
  else fake.fault('POST', '/api/game/session', { status: 200, body: { token: gameToken } });
  h.native.mcSession = null;
  if (row.account === 'microsoft') h.native.mcSession = { mcAccessToken: mcToken, mcUuid: 'mc-uuid', xuid: 'xuid-1', name: 'Notch', expiresAt: 1 };
  const check = modChecks[row.build];
  if (check) h.native.modCheck = check;
  h.native.probeResults = row.servers === 'threeSecond' ? [probe(endpoints[0]!, false), probe(endpoints[1]!, true), probe(endpoints[2]!, true)] : endpoints.map((e) => probe(e, false));
  if (row.servers === 'goodAndHostless') h.native.probeResults = [probe(endpoints[0]!, true), { ...probe(endpoints[0]!, false), host: '', port: 25570, label: 'Old' }];
  if (row.outcome === 'syncFails') h.native.syncFailure = row.form === 'text' ? noManifestText : 'Нет места на диске.';
  if (row.outcome === 'launchFails') h.native.launchFailure = 'Minecraft уже запущен. Нажмите «Стоп», чтобы закрыть его.';

  const states: string[] = [];
  const toasts: Array<[string, string]> = [];
  h.store.subscribe((s, prev) => {
    if (s.launch !== prev.launch) states.push(`${s.launch.status}:${s.launch.message}`);
    if (s.ui.toast !== prev.ui.toast && s.ui.toast) toasts.push([s.ui.toast.kind, s.ui.toast.message]);
  });
  return { states, toasts, user };
}

describe('PLAY scenarios', () => {
  it.each(rows)('$label', async (row) => {
    const { states, toasts, user } = await arrange(row);
    await h.store.getState().play();
    const s = h.store.getState();

    expect(states).toStrictEqual(row.states);
    expect(s.logs.map((l) => l.line)).toStrictEqual(row.logs);
    expect(s.logs.every((l) => l.stream === 'launcher')).toBe(true);
    expect(toasts).toStrictEqual(row.toasts);

    expect(h.native.callsOf('sync_client')).toStrictEqual([{ manifest: fake.state.manifest, clientDir: '/games/zarvo' }]);
    const checks = h.native.callsOf('check_build_mods');
    if (modChecks[row.build]) {
      expect(checks).toStrictEqual(row.outcome === 'syncFails' ? [] : [{ baseDir: '/games/zarvo', buildDir: '/games/b1', minecraft: '26.2', loaderVersion: '0.17.2' }]);
    } else {
      expect(checks).toStrictEqual([]);
    }
    expect(h.native.callsOf('probe_servers')).toStrictEqual(
      probed.includes(row.servers) && row.options ? [{ endpoints: serverOf[row.servers]!.endpoints }] : [],
    );

    const launches = h.native.callsOf('launch_minecraft');
    if (row.options) {
      expect(launches).toHaveLength(1);
      const expected: LaunchOptions = {
        clientDir: '/games/zarvo', minecraft: '26.2', loader: { type: 'fabric', version: '0.17.2' }, ramMb: 6144, javaPath: '/opt/java',
        username: '', uuid: user.offlineUuid, accessToken: '', authXuid: '', clientId: '', userType: null,
        serverHost: null, serverPort: null, autoConnect: true, fullscreen: true, extraJvmArgs: [],
        ...row.options,
      };
      expect(launches[0]).toStrictEqual({ options: expected });
      expect(Object.keys(launches[0]!.options as object)).toHaveLength(16);
      expect(s).toMatchObject({ running: true, launchActivity: row.activity, packMinecraft: '26.2' });
    } else {
      expect(s).toMatchObject({ running: false, launchActivity: null, launch: { status: 'error' } });
      expect(launches).toHaveLength(row.outcome === 'launchFails' ? 1 : 0);
    }

    // Tokens travel only inside the launch options.
    const shown = JSON.stringify([s.logs, toasts, states, s.launch, s.auth, s.ui]);
    expect(shown).not.toContain(mcToken);
    expect(shown).not.toContain(gameToken);
  });
});

describe('PLAY guards and the game lifecycle', () => {
  it('signed out: a toast and the sign-in screen, no native call', async () => {
    h.store.getState().setScreen('home');
    await h.store.getState().play();
    expect(h.store.getState().ui).toMatchObject({ screen: 'auth', toast: { kind: 'error', message: 'Войдите в аккаунт, прежде чем играть.' } });
    expect(h.native.calls).toStrictEqual([]);
  });

  it('does nothing while the game runs', async () => {
    storeSession(fake, h.native, { nickname: 'Steve' });
    await h.store.getState().refreshProfile();
    h.store.setState({ running: true, launch: { status: 'running', message: 'x' } });
    const before = h.store.getState();
    const calls = h.native.calls.length;
    await h.store.getState().play();
    expect(h.store.getState()).toBe(before);
    expect(h.native.calls).toHaveLength(calls);
  });

  it('a failed settings fetch rejects and changes nothing', async () => {
    storeSession(fake, h.native, { nickname: 'Steve' });
    await h.store.getState().refreshProfile();
    h.native.fail('get_settings', 'settings unreadable');
    const before = h.store.getState();
    await expect(h.store.getState().play()).rejects.toBe('settings unreadable');
    expect(h.store.getState()).toBe(before);
    expect(h.native.callsOf('sync_client')).toHaveLength(0);
  });

  it('fetches and stores missing settings, and lets sync events land meanwhile', async () => {
    storeSession(fake, h.native, { nickname: 'Steve' });
    await h.store.getState().refreshProfile();
    h.store.getState().initEvents();
    h.store.setState({ logs: [{ id: 99, stream: 'stdout', line: 'old' }] });
    const progress = [
      { phase: 'downloading', currentFile: 'mods/a.jar', completedFiles: 0, totalFiles: 2, downloadedBytes: 0, totalBytes: 10, message: null },
      { phase: 'done', currentFile: null, completedFiles: 2, totalFiles: 2, downloadedBytes: 10, totalBytes: 10, message: null },
    ] as const;
    h.native.syncProgress = [...progress];
    const seen: string[] = [];
    h.store.subscribe((s, prev) => {
      if (s.sync !== prev.sync) seen.push(s.sync.phase);
    });
    await h.store.getState().play();
    expect(h.store.getState().settings).toStrictEqual(h.native.settings);
    expect(seen).toStrictEqual(['checking', 'downloading', 'done']);
    expect(h.store.getState().sync).toStrictEqual(progress[1]);
    expect(h.store.getState().logs).toStrictEqual([]);
    expect(h.store.getState().running).toBe(true);
  });

  it.each<[string, string | null, boolean]>([
    ['stops the game', null, false],
    ['ends stopped even when stop_minecraft fails', 'no game', true],
  ])('%s', async (_label, failure, toasted) => {
    if (failure) h.native.fail('stop_minecraft', failure);
    h.store.setState({ running: true, launchActivity: 'on_zarvo' });
    await h.store.getState().stop();
    expect(h.store.getState()).toMatchObject({ running: false, launchActivity: null, launch: { status: 'stopped', message: 'Остановлено.' } });
    expect(h.store.getState().ui.toast).toStrictEqual(toasted ? { kind: 'error', message: failure } : null);
  });

  it.each<[string, boolean | string, boolean]>([
    ['adopts a running game', true, true],
    ['no game', false, false],
    ['the question failing', 'lock unreadable', false],
  ])('syncGameState: %s', async (_label, answer, adopted) => {
    if (typeof answer === 'string') h.native.fail('game_running', answer);
    else h.native.gameRunning = answer;
    await h.store.getState().syncGameState();
    expect(h.store.getState().running).toBe(adopted);
    expect(h.store.getState().launch).toStrictEqual(adopted ? { status: 'running', message: 'Игра уже запущена.' } : { status: 'idle', message: null });
    expect(h.store.getState().launchActivity).toBeNull();
  });
});

describe('stop while PLAY is on its way', () => {
  type Release = 'answers' | 'rejects';
  interface StopRow {
    label: string;
    account: Account;
    holds: (name: string, args: Args) => boolean;
    // How the held step ends once stopped: the native steps that see the stop reject.
    release: Release;
    before: string[];
    launched: boolean;
    // The launch answers with a game it started after all, which the PLAY then stops.
    stopsAgain?: boolean;
  }
  const fetchOf = (path: string) => (name: string, args: Args) =>
    name === 'plugin:http|fetch' && String(args.url).endsWith(path);
  const command = (wanted: string) => (name: string) => name === wanted;
  const stopRows: StopRow[] = [
    { label: 'the manifest fetch', account: 'microsoft', holds: fetchOf('/api/client/manifest'), release: 'answers', before: [S.preparing], launched: false },
    { label: 'the sync', account: 'microsoft', holds: command('sync_client'), release: 'rejects', before: [S.preparing], launched: false },
    { label: 'the sync, answering after all', account: 'microsoft', holds: command('sync_client'), release: 'answers', before: [S.preparing], launched: false },
    { label: 'the mod check', account: 'microsoft', holds: command('check_build_mods'), release: 'answers', before: [S.preparing, S.mods], launched: false },
    { label: 'the Microsoft renewal', account: 'microsoft', holds: command('msauth_refresh'), release: 'answers', before: [S.preparing, S.mods, S.ms], launched: false },
    { label: 'the Microsoft renewal, failing', account: 'microsoftFailing', holds: command('msauth_refresh'), release: 'answers', before: [S.preparing, S.mods, S.ms], launched: false },
    { label: 'the game-session call', account: 'nickname', holds: fetchOf('/api/game/session'), release: 'answers', before: [S.preparing, S.mods], launched: false },
    { label: 'the launch', account: 'nickname', holds: command('launch_minecraft'), release: 'rejects', before: [S.preparing, S.mods, S.start], launched: true },
    { label: 'the launch, answering a started game', account: 'nickname', holds: command('launch_minecraft'), release: 'answers', before: [S.preparing, S.mods, S.start], launched: true, stopsAgain: true },
  ];

  // Holds the first call that matches until released; the others pass.
  function holdStep(matches: StopRow['holds']) {
    const invoke = h.native.invoke.bind(h.native);
    let reached!: () => void;
    const arrived = new Promise<void>((resolve) => (reached = resolve));
    let release!: (how: Release) => void;
    const released = new Promise<Release>((resolve) => (release = resolve));
    h.native.invoke = (name, args) => {
      if (!matches(name, args ?? {})) return invoke(name, args);
      h.native.invoke = invoke;
      reached();
      return released.then((how) => {
        if (how === 'answers') return invoke(name, args);
        h.native.calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) as Args });
        throw 'Остановлено.';
      });
    };
    return { arrived, release };
  }

  it.each(stopRows)('during $label: ends stopped, calls nothing more, and PLAY works again', async (row) => {
    const { states, toasts } = await arrange({
      label: row.label, account: row.account, build: 'compatible', servers: 'one', states: [], logs: [], toasts: [], options: null,
    });
    // The window would close at the game's "running" if that event were taken as this PLAY's,
    // and the block would flicker through the launch's phases after "stopped".
    h.store.getState().initEvents();
    h.store.setState({ settings: { ...h.store.getState().settings!, closeOnLaunch: true, minimizeOnLaunch: true } });
    h.native.launchStates = (['preparing', 'launching', 'running'] as const).map((status) => ({ status, message: null, exitCode: null }));
    const step = holdStep(row.holds);
    const playing = h.store.getState().play();
    await step.arrived;
    expect(states).toStrictEqual(row.before);
    const toastsBefore = toasts.length;
    const callsBefore = h.native.calls.length;

    await h.store.getState().stop();
    expect(h.store.getState()).toMatchObject({ running: false, playSettling: true, launchActivity: null, launch: { status: 'stopped', message: 'Остановлено.' } });
    // PLAY waits for the stopped one to end.
    await h.store.getState().play();
    expect(h.native.calls.slice(callsBefore).map((c) => c.name)).toStrictEqual(['stop_minecraft']);

    step.release(row.release);
    await playing;
    const s = h.store.getState();
    expect(s).toMatchObject({ running: false, playSettling: false, launchActivity: null, launch: { status: 'stopped', message: 'Остановлено.' } });
    expect(states.slice(row.before.length)).toStrictEqual(row.stopsAgain ? ['stopped:Остановлено.', 'stopped:Остановлено.'] : ['stopped:Остановлено.']);
    expect(toasts.slice(toastsBefore)).toStrictEqual([]);
    const after = h.native.calls.slice(callsBefore + 1).map((c) => c.name).filter((name) => !name.startsWith('plugin:http'));
    // Only the held step itself may still be recorded, never a later one, and the second stop of a game started after all.
    expect(after.filter((name) => !row.holds(name, {}))).toStrictEqual(row.stopsAgain ? ['stop_minecraft'] : []);
    expect(h.native.callsOf('launch_minecraft')).toHaveLength(row.launched ? 1 : 0);
    expect(h.native.gameRunning).toBe(false);
    h.native.launchStates = [];

    // A fresh PLAY runs to the launch.
    h.native.mcSession = { mcAccessToken: mcToken, mcUuid: 'mc-uuid', xuid: 'xuid-1', name: 'Notch', expiresAt: 1 };
    await h.store.getState().play();
    expect(h.native.callsOf('launch_minecraft')).toHaveLength(row.launched ? 2 : 1);
    expect(h.store.getState()).toMatchObject({ running: true, launch: { status: 'launching', message: 'Запуск Minecraft…' } });
  });

  // The game stopped before this PLAY still saves and closes; its exit watcher reports while the PLAY syncs.
  it.each([
    { status: 'stopped', message: 'Minecraft закрыт.', exitCode: 143 },
    { status: 'error', message: 'Minecraft завершился с кодом 1.', exitCode: 1 },
  ] as const)('an earlier game\'s $status neither ends nor unlocks the PLAY on its way: one sync, one launch', async (end) => {
    const { states, toasts } = await arrange({
      label: 'earlier game', account: 'nickname', build: 'server', servers: 'none', states: [], logs: [], toasts: [], options: null,
    });
    h.store.getState().initEvents();
    const step = holdStep(command('sync_client'));
    const playing = h.store.getState().play();
    await step.arrived;
    const statsAsked = h.native.callsOf('get_stats').length;

    h.native.emit('launch://state', end);
    expect(h.store.getState()).toMatchObject({ running: true, launch: { status: 'preparing', message: 'Подготовка…' } });
    await h.store.getState().play();
    step.release('answers');
    await playing;
    await h.store.getState().play();

    expect(h.native.callsOf('sync_client')).toHaveLength(1);
    expect(h.native.callsOf('launch_minecraft')).toHaveLength(1);
    expect(states).toStrictEqual([S.preparing, S.start]);
    expect(toasts).toStrictEqual([]);
    expect(h.store.getState()).toMatchObject({ running: true, launch: { status: 'launching' } });
    expect(h.native.callsOf('get_stats').length).toBe(statsAsked + 1);

    // This PLAY's own game, once reported running, ends it as before.
    h.native.emit('launch://state', { status: 'running', message: 'Minecraft запущен.', exitCode: null });
    h.native.emit('launch://state', end);
    expect(h.store.getState()).toMatchObject({ running: false, launchActivity: null, launch: { status: end.status, message: end.message } });
  });

  it('a stop after the launch has started the game cancels nothing: the game is stopped', async () => {
    await arrange({ label: 'started', account: 'nickname', build: 'server', servers: 'none', states: [], logs: [], toasts: [], options: null });
    await h.store.getState().play();
    await h.store.getState().stop();
    expect(h.store.getState()).toMatchObject({ running: false, playSettling: false, launch: { status: 'stopped' } });
    expect(h.native.callsOf('stop_minecraft')).toHaveLength(1);
  });
});

describe('extra JVM arguments', () => {
  const base = { accentHue: 0, accentSat: 100, jvmArgs: '' } as Settings;
  it.each<[string, Partial<Settings>, string, string, string | null, string[]]>([
    ['halloween absent means true; nothing optional', {}, '', '', null, ['-Dzarvo.accent=#ff2929', '-Dzarvo.halloween=true', backendArg]],
    ['halloween off, everything given', { halloween: false, jvmArgs: "-Xmx1G 'a b'" }, 't', 'h:1|', '-Dfabric.addMods=/m.jar', [
      '-Dzarvo.accent=#ff2929', '-Dzarvo.halloween=false', '-Dzarvo.session=t', backendArg, '-Dzarvo.servers=h:1|', '-Dfabric.addMods=/m.jar', '-Xmx1G', 'a b',
    ]],
  ])('%s', (_label, over, token, servers, addModsArg, expected) => {
    expect(extraJvmArgs({ ...base, ...over }, token, servers, addModsArg)).toStrictEqual(expected);
  });
});
