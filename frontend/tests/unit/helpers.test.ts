// Pure helpers: the accent palette, the build helpers, formatters and presence.
import { describe, expect, it } from 'vitest';
import {
  accentHex,
  accentPalette,
  applyAccentVariables,
  applyUiStyle,
  hslHex,
  settingsAccent,
} from '../../src/core/accent';
import {
  chooseServer,
  isLocalBuild,
  newBuildDir,
  parentDir,
  resolveActiveBuild,
  ridesOnServerPack,
  samePath,
  serversProperty,
  splitJvmArgs,
} from '../../src/core/builds';
import type { BuildEntry, ServerProbeResult, ServerTarget, Settings } from '../../src/core/nativeTypes';
import { buildEntry } from '../fake/builds';
import {
  clampNumber,
  formatBytes,
  formatClock,
  formatGb,
  formatPlayTime,
  pad2,
  percentOf,
  pluralRu,
} from '../../src/ui/format';
import { lastSeenText, presenceOf, presenceOrder, presenceStyles } from '../../src/ui/presence';
import { installFakeNative } from '../fake/native';
import { defaultSettings } from '../fake/settings';

describe('accent', () => {
  it('derives the default palette', () => {
    const p = accentPalette(262, 83);
    expect([hslHex(p.from), hslHex(p.to), hslHex(p.text)]).toStrictEqual(['#7c3bed', '#a855f7', '#d0b9f8']);
    expect(p.to).toStrictEqual({ h: 271, s: 91, l: 65 });
  });

  it.each<[string, [number, number], [number, number], Partial<ReturnType<typeof accentPalette>>]>([
    ['-30 wraps to 330', [-30, 50], [330, 50], {}],
    ['360 wraps to 0', [360, 50], [0, 50], {}],
    ['355 gives a to hue of 4', [355, 50], [355, 50], { to: { h: 4, s: 58, l: 65 } }],
    ['saturation 120 counts as 100', [100, 120], [100, 100], { to: { h: 109, s: 100, l: 65 }, text: { h: 100, s: 90, l: 85 } }],
  ])('%s', (_label, [h, s], [sameH, sameS], members) => {
    expect(accentPalette(h, s)).toStrictEqual(accentPalette(sameH, sameS));
    expect(accentPalette(h, s)).toMatchObject(members);
  });

  it('gives greys for saturation 0', () => {
    const p = accentPalette(123, 0);
    expect(hslHex(p.from)).toBe('#949494');
    expect(hslHex(p.text)).toBe('#d9d9d9');
  });

  it('uses the defaults for missing settings', () => {
    expect(settingsAccent(null)).toBe('#7c3bed');
    expect(settingsAccent({ accentHue: 0 } as Settings)).toBe(accentHex(0, 83));
  });

  it('publishes the variables and the style on the root element', () => {
    applyAccentVariables(262, 83);
    const style = document.documentElement.style;
    expect(style.getPropertyValue('--accent-from')).toBe('#7c3bed');
    expect(style.getPropertyValue('--accent-to')).toBe('#a855f7');
    expect(style.getPropertyValue('--accent-from-rgb')).toBe('124, 59, 237');
    expect(style.getPropertyValue('--accent-to-rgb')).toBe('168, 85, 247');
    expect(style.getPropertyValue('--accent-text')).toBe('#d0b9f8');
    expect(style.getPropertyValue('--accent-logo-rotate')).toBe('43deg');
    applyAccentVariables(0, 50);
    expect(style.getPropertyValue('--accent-logo-rotate')).toBe('-219deg');

    applyUiStyle('pixel');
    expect(document.documentElement.dataset.style).toBe('pixel');
    applyUiStyle(undefined);
    expect(document.documentElement.dataset.style).toBe('glass');
  });
});

const build = (over: Partial<BuildEntry> = {}): BuildEntry =>
  buildEntry('b1', '/games/b1', { name: 'Моды', minecraft: '1.21', ...over });

describe('builds', () => {
  it.each<[string, Partial<BuildEntry>, boolean, boolean]>([
    ['fabric, local', {}, true, true],
    ['no loader, local', { loader: '' }, true, true],
    ['Fabric in capitals', { loader: 'Fabric' }, true, false],
    ['forge', { loader: 'forge' }, true, false],
    ['with a manifest URL', { manifestUrl: ' https://x/m.json ' }, false, false],
    ['a blank manifest URL', { manifestUrl: '   ' }, true, true],
  ])('%s: local %s, rides %s', (_label, over, local, rides) => {
    expect(isLocalBuild(build(over))).toBe(local);
    expect(ridesOnServerPack(build(over))).toBe(rides);
  });

  it('resolves the active build, falling back to the server build', () => {
    const settings = { ...defaultSettings('/d'), builds: [build(), build({ id: 'b2', manifestUrl: 'https://m' })] };
    const server = { id: 'server', name: 'Сервер Zarvo', isServer: true, isLocal: false, clientDir: '/d/client', manifestUrl: null, minecraft: '', loader: '', loaderVersion: null };
    expect(resolveActiveBuild({ ...settings, activeBuildId: '' })).toStrictEqual(server);
    expect(resolveActiveBuild({ ...settings, activeBuildId: 'gone' })).toStrictEqual(server);
    expect(resolveActiveBuild({ ...settings, activeBuildId: 'b1' })).toStrictEqual({
      id: 'b1', name: 'Моды', isServer: false, isLocal: true, clientDir: '/games/b1', manifestUrl: null, minecraft: '1.21', loader: 'fabric', loaderVersion: null,
    });
    expect(resolveActiveBuild({ ...settings, activeBuildId: 'b2' })).toMatchObject({ isLocal: false, manifestUrl: 'https://m' });
  });

  it.each([
    ['/Users/p/Library/Application Support/Zarvo/client', 'Моя сборка!', '/Users/p/Library/Application Support/Zarvo/zarvo-моя-сборка'],
    ['/data/client', '!!!', '/data/zarvo-build'],
    ['/data/client', '  PvP -- 2024  ', '/data/zarvo-pvp-2024'],
    ['C:\\Games\\client', 'My Pack', 'C:\\Games\\zarvo-my-pack'],
    ['/client', 'x', '/client/zarvo-x'],
  ])('newBuildDir(%s, %s)', (clientDir, name, expected) => {
    expect(newBuildDir(clientDir, name)).toBe(expected);
  });

  it.each([
    ['/client', '/client'],
    ['/a/b', '/a'],
    ['C:\\a\\b', 'C:\\a'],
    ['a/b\\c', 'a/b'],
    ['plain', 'plain'],
  ])('parentDir(%s) is %s', (path, expected) => {
    expect(parentDir(path)).toBe(expected);
  });

  it.each<[string, string, boolean]>([
    ['/A/B/', '/a/b', true],
    [' /a/b\\ ', '/a/b', true],
    ['/a/b', '/a/bc', false],
  ])('samePath(%s, %s) is %s', (a, b, expected) => {
    expect(samePath(a, b)).toBe(expected);
  });

  it.each<[string | null, string[]]>([
    [null, []],
    ['', []],
    ['  \t ', []],
    [`-Xss4m -Dname="two words" 'x y'`, ['-Xss4m', '-Dname=two words', 'x y']],
    [`a""b ""`, ['ab', '']],
    [`-Da="it's" -Db='say "hi"'`, ["-Da=it's", '-Db=say "hi"']],
    ['C:\\path\\x -y', ['C:\\path\\x', '-y']],
    ['"open quote rest', ['open quote rest']],
    ['a\r\nb', ['a', 'b']],
  ])('splitJvmArgs(%j)', (text, expected) => {
    expect(splitJvmArgs(text)).toStrictEqual(expected);
  });

  it.each<[string, ServerTarget | null, string]>([
    ['no server', null, ''],
    ['the manifest server alone', { host: 'play.z', port: 0, name: 'Главный' }, 'play.z:25565|%D0%93%D0%BB%D0%B0%D0%B2%D0%BD%D1%8B%D0%B9'],
    ['no name', { host: 'play.z', port: 25570 }, 'play.z:25570|'],
    [
      'endpoints win; hostless ones dropped',
      { host: 'h', port: 1, endpoints: [{ host: 'a', port: 0, label: 'Main EU' }, { host: '', port: 2, label: 'x' }, { host: 'b', port: 7 }] },
      'a:25565|Main%20EU;b:7|',
    ],
    ['a hostless manifest server', { host: '', port: 1 }, ''],
    ['two endpoints, one without a host', { host: 'h', port: 1, endpoints: [{ host: 'a', port: 0, label: 'Main EU' }, { host: '' }] }, 'a:25565|Main%20EU'],
    ['endpoints without a port or a label', { host: 'h', port: 1, endpoints: [{ host: 'a' }, { port: 3 }, { host: 'b', port: 4, label: null }] }, 'a:25565|;b:4|'],
    ['endpoints that are all hostless', { host: 'h', port: 1, name: 'H', endpoints: [{ port: 2 }, { host: '', port: 3 }] }, ''],
  ])('serversProperty: %s', (_label, server, expected) => {
    expect(serversProperty(server)).toBe(expected);
  });
});

describe('chooseServer', () => {
  const probe = (over: Partial<ServerProbeResult>): ServerProbeResult => ({
    host: 'x', port: 1, region: null, label: null, reachable: true, latencyMs: 10, loss: 0, attempts: 3, ...over,
  });
  const two: ServerTarget = {
    host: 'main',
    port: 25565,
    name: 'Zarvo',
    endpoints: [{ host: 'eu', port: 1, label: 'EU' }, { host: 'us', port: 2, label: 'US' }],
  };

  it.each<[string, ServerTarget | null, ServerProbeResult[] | null, { host: string | null; port: number | null; label: string | null }, number]>([
    ['no server', null, [], { host: null, port: null, label: null }, 0],
    ['one endpoint: no probe', { ...two, endpoints: [{ host: 'eu', port: 1 }] }, [], { host: 'main', port: 25565, label: 'Zarvo' }, 0],
    ['the first reachable result', two, [probe({ host: 'eu', reachable: false }), probe({ host: 'us', port: 2, label: null, region: 'США' })], { host: 'us', port: 2, label: 'США' }, 1],
    ['none reachable', two, [probe({ reachable: false })], { host: 'main', port: 25565, label: 'Zarvo' }, 1],
    ['the probe fails', two, null, { host: 'main', port: 25565, label: 'Zarvo' }, 1],
    ['no name', { host: 'main', port: 3 }, [], { host: 'main', port: 3, label: null }, 0],
    [
      'a good endpoint and one without a host: both probed',
      { ...two, endpoints: [{ host: 'eu', port: 1, label: 'EU' }, { port: 2 }] },
      [probe({ host: 'eu', port: 1, label: 'EU' })],
      { host: 'eu', port: 1, label: 'EU' },
      1,
    ],
  ])('%s', async (_label, server, results, expected, probes) => {
    const native = installFakeNative();
    native.probeResults = results;
    await expect(chooseServer(server)).resolves.toStrictEqual(expected);
    expect(native.callsOf('probe_servers')).toHaveLength(probes);
    if (probes) expect(native.callsOf('probe_servers')[0]).toStrictEqual({ endpoints: server!.endpoints });
  });
});

describe('formatters', () => {
  it.each<[number, number, number, number]>([
    [5, 0, 10, 5],
    [-1, 0, 10, 0],
    [11, 0, 10, 10],
    [NaN, 3, 10, 3],
  ])('clampNumber(%s, %s, %s) is %s', (x, lo, hi, expected) => expect(clampNumber(x, lo, hi)).toBe(expected));

  it.each([[5, '05'], [-7.9, '07'], [123, '123'], [0, '00']])('pad2(%s)', (n, e) => expect(pad2(n)).toBe(e));

  it.each<[number, string]>([
    [0, '0 B'], [-5, '0 B'], [NaN, '0 B'], [Infinity, '0 B'], [5, '5 B'], [1023, '1023 B'], [1024, '1.0 KB'],
    [1536, '1.5 KB'], [3 * 1024 ** 3, '3.0 GB'], [2 ** 60, '1024.0 PB'],
  ])('formatBytes(%s) is %s', (n, e) => expect(formatBytes(n)).toBe(e));

  it('formatBytes takes the number of decimals', () => expect(formatBytes(1536, 2)).toBe('1.50 KB'));

  it.each<[number, number, number]>([[3, 12, 25], [5, 0, 0], [5, -1, 0], [140, 100, 100], [-3, 100, 0], [1, Infinity, 0]])(
    'percentOf(%s, %s) is %s',
    (part, total, e) => expect(percentOf(part, total)).toBe(e),
  );

  it.each<[number, string]>([[0, '0:00'], [-1, '0:00'], [59_999, '0:59'], [61_000, '1:01'], [3_600_000, '1:00:00'], [3_725_000, '1:02:05']])(
    'formatClock(%s) is %s',
    (ms, e) => expect(formatClock(ms)).toBe(e),
  );

  it.each<[number, string]>([[4096, '4.0 GB'], [1024, '1.0 GB'], [1536, '1.5 GB'], [0, '0 GB'], [NaN, '0 GB']])(
    'formatGb(%s) is %s',
    (mb, e) => expect(formatGb(mb)).toBe(e),
  );

  it.each<[number, string]>([[0, '0 мин'], [59, '0 мин'], [60, '1 мин'], [3600, '1 ч'], [3660, '1 ч 1 мин'], [90_000, '25 ч']])(
    'formatPlayTime(%s) is %s',
    (s, e) => expect(formatPlayTime(s)).toBe(e),
  );

  it.each<[number, string]>([
    [1, 'one'], [21, 'one'], [101, 'one'], [2, 'few'], [3, 'few'], [4, 'few'], [22, 'few'], [-2, 'few'],
    [0, 'many'], [5, 'many'], [11, 'many'], [12, 'many'], [14, 'many'], [25, 'many'], [111, 'many'],
  ])('pluralRu(%s) is %s', (n, e) => expect(pluralRu(n, ['one', 'few', 'many'])).toBe(e));
});

describe('presence', () => {
  // Any friend's launcher can send any activity: only the four presences come out.
  it.each<[Record<string, unknown> | null | undefined, string]>([
    [{ activity: 'on_zarvo', online: false }, 'on_zarvo'],
    [{ activity: 'in_game', online: true }, 'in_game'],
    [{ activity: 'offline', online: true }, 'offline'],
    [{ online: true }, 'in_menu'],
    [{ online: false }, 'offline'],
    [{ activity: null, online: true }, 'in_menu'],
    [{ activity: 'В лобби', online: true }, 'in_menu'],
    [{ activity: 'В лобби', online: false }, 'offline'],
    [{ activity: 'toString', online: true }, 'in_menu'],
    [{ activity: '__proto__', online: false }, 'offline'],
    [{ activity: 7, online: true }, 'in_menu'],
    [{ activity: { on_zarvo: true }, online: true }, 'in_menu'],
    [{ activity: ['in_game'], online: 'yes' }, 'offline'],
    [{ activity: 'x'.repeat(20_000) }, 'offline'],
    [null, 'offline'],
    [undefined, 'offline'],
  ])('presenceOf(%j) is %s', (user, e) => {
    expect(presenceOf(user)).toBe(e);
    expect(presenceStyles[presenceOf(user)].label).toBeTypeOf('string');
  });

  it('orders and labels the four presences', () => {
    expect(Object.entries(presenceOrder).sort((a, b) => a[1] - b[1]).map(([k]) => k)).toStrictEqual(['on_zarvo', 'in_game', 'in_menu', 'offline']);
    expect(Object.values(presenceStyles).map((s) => s.label)).toStrictEqual(['На сервере Zarvo', 'В игре', 'В лаунчере', 'не в сети']);
  });

  const now = Date.parse('2026-03-01T12:00:00Z');
  const ago = (ms: number) => new Date(now - ms).toISOString();
  it.each<[string | null | undefined, string]>([
    [undefined, 'не в сети'],
    ['not a date', 'не в сети'],
    [ago(20_000), 'был(а) только что'],
    [ago(40_000), 'был(а) 1 мин назад'],
    [ago(-600_000), 'был(а) только что'],
    [ago(5 * 60_000), 'был(а) 5 мин назад'],
    [ago(90 * 60_000), 'был(а) 2 ч назад'],
    [ago(3 * 86_400_000), 'был(а) 3 дн назад'],
  ])('lastSeenText(%s) is %s', (at, e) => expect(lastSeenText(at, () => now)).toBe(e));
});
