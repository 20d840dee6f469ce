// The store's settings, build, preset, news, friends and system actions.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { BuildEntry, ConfigPreset, Settings } from '../../src/core/nativeTypes';
import { buildEntry } from '../fake/builds';
import type { FakeBackend } from '../backend/server.mjs';
import { freshHarness, storeSession, useFakeBackend, type Harness } from '../fake/harness';

const live = useFakeBackend((fake) => {
  localStorage.clear();
  return freshHarness(fake);
});
let fake: FakeBackend;
let h: Harness;
beforeEach(() => {
  ({ fake, h } = live);
});

const build = (over: Partial<BuildEntry>): BuildEntry =>
  buildEntry('b1', '/games/b1', { name: 'Моды', minecraft: '1.21', ...over });
const preset = (id: string): ConfigPreset => ({ id, name: id, files: 1, bytes: 1, createdAt: 1, path: `/p/${id}` });

async function withSettings(settings: Partial<Settings>) {
  h = await freshHarness(fake, { settings });
  await h.store.getState().loadSettings();
}

describe('saveSettings', () => {
  it('ends three quick saves in one record holding all three changes', async () => {
    const release: Array<() => void> = [];
    const sent: Settings[] = [];
    h.native.answer('save_settings', async (args, native) => {
      sent.push(args.settings as Settings);
      await new Promise<void>((resolve) => release.push(resolve));
      native.settings = { ...(args.settings as Settings) };
      return native.settings;
    });
    await h.store.getState().loadSettings();
    const { saveSettings } = h.store.getState();
    const saves = [saveSettings({ ramMb: 8192 }), saveSettings({ jvmArgs: '-Xss4m' }), saveSettings({ halloween: false })];
    await vi.waitFor(() => expect(sent).toHaveLength(3));
    release.forEach((r) => r());
    await Promise.all(saves);

    expect(sent[1]).toMatchObject({ ramMb: 8192, jvmArgs: '-Xss4m' });
    expect(h.store.getState().settings).toMatchObject({ ramMb: 8192, jvmArgs: '-Xss4m', halloween: false });
    expect(h.native.settings).toMatchObject({ ramMb: 8192, jvmArgs: '-Xss4m', halloween: false });
  });

  it('a refused save fails alone: a valid save sent while it was in flight is sent again without its patch', async () => {
    await withSettings({ ramMb: 4096 });
    const release: Array<() => void> = [];
    const sent: Settings[] = [];
    h.native.answer('save_settings', async (args, native) => {
      const record = args.settings as Settings;
      sent.push(record);
      await new Promise<void>((resolve) => release.push(resolve));
      if (!record.clientDir.startsWith('/')) throw `The client folder "${record.clientDir}" is not a full path`;
      native.settings = { ...record };
      return native.settings;
    });
    const before = h.store.getState().settings!.clientDir;
    const { saveSettings } = h.store.getState();
    const refused = saveSettings({ clientDir: '~/Games/Zarvo' }).catch((error: unknown) => error);
    const valid = saveSettings({ ramMb: 8192 });
    const after = saveSettings({ fullscreen: true });
    await vi.waitFor(() => expect(sent).toHaveLength(3));
    expect(sent[1]).toMatchObject({ clientDir: '~/Games/Zarvo', ramMb: 8192 });
    // Answers in reverse order: a neighbour's refusal is known only after its own.
    release.splice(0).reverse().forEach((r) => r());
    await vi.waitFor(() => expect(sent.length).toBeGreaterThan(3));
    release.splice(0).forEach((r) => r());
    await vi.waitFor(() => expect(sent).toHaveLength(5));
    release.splice(0).forEach((r) => r());

    expect(await refused).toMatch(/is not a full path/);
    await expect(valid).resolves.toBeUndefined();
    await expect(after).resolves.toBeUndefined();
    expect(h.store.getState().settings).toMatchObject({ clientDir: before, ramMb: 8192, fullscreen: true });
    expect(h.native.settings).toMatchObject({ clientDir: before, ramMb: 8192, fullscreen: true });
  });

  it('a refused save that carried no refused neighbour is not sent again', async () => {
    await withSettings({});
    h.native.fail('save_settings', 'disk full');
    await expect(h.store.getState().saveSettings({ ramMb: 2048 })).rejects.toBe('disk full');
    expect(h.native.callsOf('save_settings')).toHaveLength(1);
  });

  it('stores the normalised answer; a builds patch replaces the list', async () => {
    await withSettings({ builds: [build({ id: 'b1' }), build({ id: 'b2' })] });
    await h.store.getState().saveSettings({ builds: [build({ id: 'b3', loader: ' Fabric ' })], jvmArgs: '  -Xmx1G ' });
    const s = h.store.getState().settings!;
    expect(s.builds.map((b) => b.id)).toStrictEqual(['b3']);
    expect(s.builds[0]!.loader).toBe('fabric');
    expect(s.jvmArgs).toBe('-Xmx1G');
  });

  it('fetches the settings when none are loaded, and propagates a failed save', async () => {
    h.native.fail('save_settings', 'disk full');
    await expect(h.store.getState().saveSettings({ ramMb: 2048 })).rejects.toBe('disk full');
    expect(h.native.callsOf('get_settings')).toHaveLength(1);
    expect(h.store.getState().settings).toBeNull();
  });

  it('resets with an info toast', async () => {
    await withSettings({ ramMb: 8192 });
    await h.store.getState().resetSettings();
    expect(h.store.getState().settings!.ramMb).toBe(4096);
    expect(h.store.getState().ui.toast).toStrictEqual({ kind: 'info', message: 'Настройки сброшены к значениям по умолчанию.' });
  });
});

describe('builds', () => {
  it.each<[string, Record<string, string | null | undefined>, Partial<BuildEntry>]>([
    ['loader " Fabric "', { loader: ' Fabric ', minecraft: ' 1.20.1 ' }, { loader: 'fabric', minecraft: '1.20.1' }],
    ['empty loader', { loader: '' }, { loader: 'fabric' }],
    ['blank version takes the pack version', { minecraft: '  ', loader: 'quilt', loaderVersion: ' 0.1 ' }, { minecraft: '26.5', loader: 'quilt', loaderVersion: '0.1' }],
    ['blank loader version is none', { loaderVersion: ' ' }, { loaderVersion: null }],
  ])('addBuild: %s', async (_label, input, expected) => {
    await withSettings({ builds: [build({ id: 'old' })] });
    h.store.setState({ packMinecraft: '26.5' });
    await h.store.getState().addBuild({ name: ' Новая ', clientDir: ' /games/new ', ...input });
    const s = h.store.getState().settings!;
    expect(s.builds).toHaveLength(2);
    const added = s.builds[1]!;
    expect(added).toMatchObject({ name: 'Новая', clientDir: '/games/new', manifestUrl: '', configPreset: '', ...expected });
    expect(added.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(s.activeBuildId).toBe(added.id);
  });

  it('updateBuild trims the keys it is given and leaves other builds alone', async () => {
    await withSettings({ builds: [build({ id: 'b1' }), build({ id: 'b2', name: 'Другая' })] });
    await h.store.getState().updateBuild('b1', { name: ' Имя ', loader: ' QUILT ', loaderVersion: '  ' });
    const [b1, b2] = h.store.getState().settings!.builds;
    expect(b1).toMatchObject({ name: 'Имя', loader: 'quilt', loaderVersion: null, clientDir: '/games/b1' });
    expect(b2).toStrictEqual(build({ id: 'b2', name: 'Другая' }));
  });

  it.each<[string, string, string]>([
    ['the active build falls back to the server', 'b1', 'server'],
    ['another build leaves the active one', 'b2', 'b1'],
  ])('removeBuild: %s', async (_label, removed, active) => {
    await withSettings({ builds: [build({ id: 'b1' }), build({ id: 'b2' })], activeBuildId: 'b1' });
    await h.store.getState().removeBuild(removed);
    expect(h.store.getState().settings!.activeBuildId).toBe(active);
    expect(h.store.getState().settings!.builds.map((b) => b.id)).not.toContain(removed);
  });

  it.each<[string, Partial<Settings>, string, ConfigPreset[], string[]]>([
    ['server with its loaded preset', { serverConfigPreset: 'p1' }, 'server', [preset('p1')], ['p1']],
    ['server with a stale preset', { serverConfigPreset: 'gone' }, 'server', [preset('p1')], []],
    ['a build with its preset', { builds: [build({ id: 'b1', configPreset: 'p2' })] }, 'b1', [preset('p2')], ['p2']],
    ['a build without preset', { builds: [build({ id: 'b1' })] }, 'b1', [preset('p2')], []],
  ])('setActiveBuild: %s', async (_label, settings, id, presets, applied) => {
    await withSettings({ activeBuildId: 'server', clientDir: '/games/zarvo', ...settings });
    h.store.setState({ configPresets: presets });
    await h.store.getState().setActiveBuild(id);
    expect(h.native.callsOf('config_preset_apply')).toStrictEqual(applied.map((p) => ({ id: p, clientDir: '/games/zarvo' })));
    expect(h.store.getState().settings!.activeBuildId).toBe(id);
  });
});

describe('config presets', () => {
  it.each<[string, string, string, string, number]>([
    ['a build that is not active: saved, nothing copied', 'b2', 'p1', 'b1', 0],
    ['the active build: copied at once', 'b1', 'p1', 'b1', 7],
    ['the server while active (empty id)', 'server', 'p1', '', 7],
    ['an empty preset clears without copying', 'b1', '', 'b1', 0],
  ])('chooseConfigPreset: %s', async (_label, buildId, presetId, active, copied) => {
    await withSettings({ builds: [build({ id: 'b1' }), build({ id: 'b2', configPreset: 'old' })], activeBuildId: active, serverConfigPreset: 'old' });
    if (active === '') h.store.setState({ settings: { ...h.store.getState().settings!, activeBuildId: '' } });
    h.native.answer('config_preset_apply', 7);
    await expect(h.store.getState().chooseConfigPreset(buildId, presetId)).resolves.toBe(copied);
    expect(h.native.callsOf('config_preset_apply')).toHaveLength(copied ? 1 : 0);
    const s = h.native.settings;
    const chosen = buildId === 'server' ? s.serverConfigPreset : s.builds.find((b) => b.id === buildId)!.configPreset;
    expect(chosen).toBe(presetId);
  });

  it('chooseConfigPreset fails for an unknown build', async () => {
    await withSettings({});
    await expect(h.store.getState().chooseConfigPreset('nope', 'p1')).rejects.toThrow('Сборка не найдена.');
  });

  it('deleting a preset used by two builds and the server clears all three in one save', async () => {
    await withSettings({
      builds: [build({ id: 'b1', configPreset: 'p1' }), build({ id: 'b2', configPreset: 'p1' }), build({ id: 'b3', configPreset: 'p2' })],
      serverConfigPreset: 'p1',
    });
    h.native.answer('config_presets_list', [preset('p2')]);
    await h.store.getState().deleteConfigPreset('p1');
    expect(h.native.callsOf('config_preset_delete')).toStrictEqual([{ id: 'p1' }]);
    expect(h.native.callsOf('save_settings')).toHaveLength(1);
    const s = h.store.getState().settings!;
    expect(s.builds.map((b) => b.configPreset)).toStrictEqual(['', '', 'p2']);
    expect(s.serverConfigPreset).toBe('');
    expect(h.store.getState().configPresets).toStrictEqual([preset('p2')]);
  });

  it('import and save-from-build reload the list and return the new preset; a failed list load toasts', async () => {
    h.native.answer('config_preset_import', preset('n1')).answer('config_presets_list', [preset('n1')]);
    await expect(h.store.getState().importConfigPreset('Новый', '/src')).resolves.toStrictEqual(preset('n1'));
    expect(h.store.getState().configPresets).toStrictEqual([preset('n1')]);
    h.native.fail('config_presets_list', 'no folder');
    await h.store.getState().loadConfigPresets();
    expect(h.store.getState().ui.toast).toStrictEqual({ kind: 'error', message: 'no folder' });
  });
});

describe('console buffer', () => {
  it('keeps the newest 500 lines and never reuses an id', () => {
    const { appendLogs } = h.mod;
    const lines = Array.from({ length: 501 }, (_, i) => ({ stream: 'stdout' as const, line: `l${i + 1}` }));
    const kept = appendLogs([], lines);
    expect(kept).toHaveLength(500);
    expect(kept[0]).toStrictEqual({ id: 2, stream: 'stdout', line: 'l2' });
    expect(kept[499]!.id).toBe(501);
    expect(appendLogs([], [{ stream: 'stderr', line: 'again' }])[0]!.id).toBe(502);
  });
});

describe('news', () => {
  it('loads, and marks the newest parsable date seen, never going back', async () => {
    const { newsSeenKey } = h.mod;
    const item = (id: string, createdAt: string) => ({ id, title: id, body: 'b', imageUrl: null, pinned: false, createdAt, updatedAt: createdAt });
    h.store.setState({ news: { ...h.store.getState().news, items: [item('a', 'not a date'), item('b', 'also not')] } });
    h.store.getState().markNewsSeen();
    expect(h.store.getState().news.seenAt).toBe(0);
    expect(localStorage.getItem(newsSeenKey)).toBeNull();

    fake.state.news.push(item('c', '2026-01-02T00:00:00.000Z'), item('d', '2026-01-05T00:00:00.000Z'));
    await h.store.getState().loadNews();
    expect(h.store.getState().news).toMatchObject({ loading: false, loaded: true });
    h.store.getState().markNewsSeen();
    const newest = Date.parse('2026-01-05T00:00:00.000Z');
    expect(h.store.getState().news.seenAt).toBe(newest);
    expect(localStorage.getItem(newsSeenKey)).toBe(String(newest));

    fake.state.news.splice(1, 1);
    await h.store.getState().loadNews();
    h.store.getState().markNewsSeen();
    expect(h.store.getState().news.seenAt).toBe(newest);
  });

  it.each([['12345', 12345], ['junk', 0], [null, 0]])('reads the marker %s at start as %s', async (text, expected) => {
    if (text !== null) localStorage.setItem('zarvo.newsSeenAt', text);
    h = await freshHarness(fake);
    expect(h.store.getState().news.seenAt).toBe(expected);
  });

  it('lists pinned news first; admins write, others are refused', async () => {
    const admin = storeSession(fake, h.native, { nickname: 'Boss', role: 'admin' });
    await h.store.getState().createNews({ title: 'Первая', body: 'текст', imageUrl: null, pinned: false });
    await h.store.getState().createNews({ title: 'Закреп', body: 'текст', imageUrl: null, pinned: true });
    await h.store.getState().createNews({ title: 'Вторая', body: 'текст', imageUrl: null, pinned: false });
    expect(h.store.getState().news.items.map((n) => n.title)[0]).toBe('Закреп');
    const id = h.store.getState().news.items[1]!.id;
    await h.store.getState().updateNews(id, { pinned: true });
    await h.store.getState().deleteNews(h.store.getState().news.items.at(-1)!.id);
    expect(h.store.getState().news.items).toHaveLength(2);
    expect(h.store.getState().news.items.every((n) => n.pinned)).toBe(true);
    expect(h.store.getState().news.items[0]!.author).toBe(admin.user.nickname);

    storeSession(fake, h.native, { nickname: 'Steve' });
    const before = fake.requests('GET', '/api/news').length;
    await expect(h.store.getState().createNews({ title: 'x', body: 'y', imageUrl: null, pinned: false })).rejects.toMatchObject({ status: 403 });
    expect(fake.requests('GET', '/api/news')).toHaveLength(before);
  });

  it('toasts a failed load unless silent', async () => {
    fake.fault('GET', '/api/news', { status: 500, times: 2 });
    await h.store.getState().loadNews({ silent: true });
    expect(h.store.getState().ui.toast).toBeNull();
    await h.store.getState().loadNews();
    expect(h.store.getState().ui.toast).toStrictEqual({ kind: 'error', message: 'Fault 500' });
    expect(h.store.getState().news.loading).toBe(false);
  });
});

describe('friends and presence', () => {
  it('requests, accepts and lists friends with presence; invisible friends show offline', async () => {
    const alex = fake.addUser({ nickname: 'Alex' });
    storeSession(fake, h.native, { nickname: 'Steve' });
    await h.store.getState().sendFriendRequest('Alex');
    expect(h.store.getState().friends.outgoing.map((f) => f.user.nickname)).toStrictEqual(['Alex']);

    // Alex accepts and plays on the server.
    const { accessToken } = fake.issueTokens(alex.id);
    const asAlex = (method: string, path: string, body?: unknown) =>
      fetch(fake.origin + path, { method, headers: { Authorization: `Bearer ${accessToken}`, 'Content-Type': 'application/json' }, body: JSON.stringify(body ?? {}) });
    const list = await fetch(fake.origin + '/api/friends', { headers: { Authorization: `Bearer ${accessToken}` } }).then((r) => r.json());
    await asAlex('POST', `/api/friends/${encodeURIComponent(list.incoming[0].id)}/respond`, { accept: true });
    await asAlex('POST', '/api/presence/heartbeat', { activity: 'on_zarvo', invisible: false });

    await h.store.getState().loadFriends();
    expect(h.store.getState().friends).toMatchObject({ outgoing: [], incoming: [], loading: false });
    expect(h.store.getState().friends.friends[0]!.user).toMatchObject({ nickname: 'Alex', online: true, activity: 'on_zarvo' });

    await asAlex('POST', '/api/presence/heartbeat', { invisible: true });
    await h.store.getState().loadFriends();
    expect(h.store.getState().friends.friends[0]!.user).toMatchObject({ online: false });
    expect(h.store.getState().friends.friends[0]!.user.activity).toBeUndefined();

    await h.store.getState().removeFriend(h.store.getState().friends.friends[0]!.id);
    expect(h.store.getState().friends.friends).toStrictEqual([]);
  });

  it.each<[string, { status?: number; drop?: boolean }, boolean, boolean]>([
    ['401 without toast', { status: 401 }, false, false],
    ['403 without toast', { status: 403 }, false, false],
    ['500 with a toast', { status: 500 }, false, true],
    ['500, silent', { status: 500 }, true, false],
  ])('loadFriends failing: %s', async (_label, fault, silent, toasted) => {
    fake.fault('GET', '/api/friends', fault);
    await h.store.getState().loadFriends({ silent });
    expect(h.store.getState().ui.toast !== null).toBe(toasted);
    expect(h.store.getState().friends.loading).toBe(false);
  });

  it.each<[boolean, string]>([
    [true, 'Режим невидимки включён — друзья видят вас не в сети.'],
    [false, 'Режим невидимки выключен.'],
  ])('setInvisible(%s) saves, sends a heartbeat, then tells', async (invisible, text) => {
    await withSettings({ invisible: !invisible });
    const { user } = storeSession(fake, h.native, { nickname: 'Steve' });
    await h.store.getState().setInvisible(invisible);
    expect(h.native.settings.invisible).toBe(invisible);
    expect(fake.requests('POST', '/api/presence/heartbeat').at(-1)!.body).toStrictEqual({ accent: '#7c3bed', activity: 'in_menu', invisible });
    expect(fake.state.users.get(user.id)!.invisible).toBe(invisible);
    expect(h.store.getState().ui.toast).toStrictEqual({ kind: 'info', message: text });
  });
});

describe('pack, statistics, system, screen', () => {
  it('takes the pack version from the back end, and keeps it when that fails', async () => {
    await h.store.getState().loadPackInfo();
    expect(h.store.getState().packMinecraft).toBe('26.2');
    fake.state.manifest = { modpack: { minecraft: '27.1' } };
    await h.store.getState().loadPackInfo();
    expect(h.store.getState().packMinecraft).toBe('27.1');
    fake.fault('GET', '/api/client/version', { drop: true });
    await h.store.getState().loadPackInfo();
    expect(h.store.getState().packMinecraft).toBe('27.1');
  });

  it.each<[string, string | null, string | null, boolean]>([
    ['both succeed', null, null, true],
    ['detect_java failing', 'no java', null, false],
    ['the memory query failing', null, 'no proc', false],
  ])('loadSystem: %s', async (_label, javaFails, ramFails, changed) => {
    const java = [{ path: '/usr/bin/java', version: '21', major: 21, is64Bit: true }];
    h.native.answer('detect_java', java);
    if (javaFails) h.native.fail('detect_java', javaFails);
    if (ramFails) h.native.fail('get_system_ram_mb', ramFails);
    await h.store.getState().loadSystem();
    expect(h.store.getState().system).toStrictEqual(changed ? { java, systemRamMb: 16384 } : { java: [], systemRamMb: 0 });
  });

  it('loads statistics silently and changes screens keeping the toast', async () => {
    h.native.answer('get_stats', { playTimeSecs: 60, sessions: 1, lastPlayed: 5 });
    await h.store.getState().loadStats();
    expect(h.store.getState().stats).toStrictEqual({ playTimeSecs: 60, sessions: 1, lastPlayed: 5 });
    h.native.fail('get_stats', 'x');
    await h.store.getState().loadStats();
    expect(h.store.getState().stats).not.toBeNull();
    h.store.getState().toast('info', 'hi');
    h.store.getState().setScreen('builds');
    expect(h.store.getState().ui).toMatchObject({ screen: 'builds', toast: { kind: 'info', message: 'hi' } });
  });
});
