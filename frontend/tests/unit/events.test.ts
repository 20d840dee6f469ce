// Native events, toast and overlay timers, and the hooks that poll and idle.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SyncProgress } from '../../src/core/nativeTypes';
import type { FakeBackend } from '../backend/server.mjs';
import { storeSession, useFakeBackend, type Harness } from '../fake/harness';

let visibility: DocumentVisibilityState = 'visible';
Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });

const live = useFakeBackend();
let fake: FakeBackend;
let h: Harness;
beforeEach(() => {
  visibility = 'visible';
  ({ fake, h } = live);
});
afterEach(() => {
  vi.useRealTimers();
});

const useClock = () => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
const setVisibility = (state: DocumentVisibilityState) => {
  visibility = state;
  document.dispatchEvent(new Event('visibilitychange'));
};

describe('toasts', () => {
  it('a second toast replaces the first and stays its full 4,200 ms', () => {
    useClock();
    const { toast } = h.store.getState();
    toast('info', 'первый');
    vi.advanceTimersByTime(3000);
    toast('error', 'второй');
    vi.advanceTimersByTime(1200);
    expect(h.store.getState().ui.toast).toStrictEqual({ kind: 'error', message: 'второй' });
    vi.advanceTimersByTime(2999);
    expect(h.store.getState().ui.toast).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(h.store.getState().ui.toast).toBeNull();
  });

  it('a timer leaves a toast it did not show alone', () => {
    useClock();
    h.store.getState().toast('info', 'a');
    const other = { kind: 'success' as const, message: 'b' };
    h.store.setState({ ui: { ...h.store.getState().ui, toast: other } });
    vi.advanceTimersByTime(4200);
    expect(h.store.getState().ui.toast).toBe(other);
    h.store.getState().dismissToast();
    expect(h.store.getState().ui.toast).toBeNull();
  });
});

describe('native events', () => {
  beforeEach(() => h.store.getState().initEvents());

  it('subscribes once', () => {
    h.store.getState().initEvents();
    for (const channel of ['sync://progress', 'mc://log', 'mc://logs', 'launch://state', 'launcher://update']) {
      expect(h.native.listenerCount(channel)).toBe(1);
    }
  });

  it('puts progress and console lines into their slices', () => {
    const progress: SyncProgress = { phase: 'downloading', currentFile: 'mods/a.jar', completedFiles: 1, totalFiles: 4, downloadedBytes: 10, totalBytes: 40, message: null };
    h.native.emit('sync://progress', progress);
    expect(h.store.getState().sync).toStrictEqual(progress);
    h.native.emit('mc://log', { stream: 'stdout', line: 'one' });
    h.native.emit('mc://logs', []);
    h.native.emit('mc://logs', [{ stream: 'stderr', line: 'two' }, { stream: 'stdout', line: 'three' }]);
    expect(h.store.getState().logs.map((l) => [l.id, l.stream, l.line])).toStrictEqual([
      [1, 'stdout', 'one'],
      [2, 'stderr', 'two'],
      [3, 'stdout', 'three'],
    ]);
  });

  it.each<[string, { closeOnLaunch: boolean; minimizeOnLaunch: boolean } | null, string[]]>([
    ['close on launch', { closeOnLaunch: true, minimizeOnLaunch: false }, ['plugin:window|close']],
    ['both set: only the close', { closeOnLaunch: true, minimizeOnLaunch: true }, ['plugin:window|close']],
    ['minimise on launch', { closeOnLaunch: false, minimizeOnLaunch: true }, ['plugin:window|minimize']],
    ['neither', { closeOnLaunch: false, minimizeOnLaunch: false }, []],
    ['settings not loaded', null, []],
  ])('"running": %s', async (_label, flags, windowCalls) => {
    storeSession(fake, h.native, { nickname: 'Steve' });
    if (flags) h.store.setState({ settings: { ...h.native.settings, ...flags } });
    fake.fault('POST', '/api/presence/heartbeat', { drop: true });
    h.native.emit('launch://state', { status: 'running', message: 'Minecraft запущен', exitCode: null });
    expect(h.store.getState()).toMatchObject({ running: true, launch: { status: 'running', message: 'Minecraft запущен' } });
    const windowOf = () => h.native.calls.filter((c) => c.name.startsWith('plugin:window|')).map((c) => c.name);
    if (flags?.closeOnLaunch) {
      expect(windowOf()).toStrictEqual([]);
      // The failed heartbeat still lets the window close, after it has finished.
      await vi.waitFor(() => expect(windowOf()).toStrictEqual(windowCalls));
      expect(fake.requests('POST', '/api/presence/heartbeat')).toHaveLength(1);
      expect(fake.requests('POST', '/api/presence/heartbeat')[0]!.body).toMatchObject({ activity: 'in_game' });
    } else {
      await new Promise((r) => setTimeout(r, 20));
      expect(windowOf()).toStrictEqual(windowCalls);
      expect(fake.requests('POST', '/api/presence/heartbeat')).toHaveLength(0);
    }
  });

  it.each(['stopped', 'error'])('"%s" ends the run and reloads the statistics', (status) => {
    h.store.setState({ running: true, launchActivity: 'on_zarvo' });
    h.native.emit('launch://state', { status, message: 'код 1', exitCode: 1 });
    expect(h.store.getState()).toMatchObject({ running: false, launchActivity: null, launch: { status, message: 'код 1' } });
    expect(h.native.callsOf('get_stats')).toHaveLength(1);
  });

  it('clears the update overlay 3 s after "done", unless a newer event came', () => {
    useClock();
    const update = (phase: string) => ({ phase, version: '1.1.0', downloadedBytes: 1, totalBytes: 2, message: null });
    h.native.emit('launcher://update', update('done'));
    vi.advanceTimersByTime(1000);
    h.native.emit('launcher://update', update('downloading'));
    vi.advanceTimersByTime(10_000);
    expect(h.store.getState().launcherUpdate).toMatchObject({ phase: 'downloading' });
    h.native.emit('launcher://update', update('error'));
    vi.advanceTimersByTime(2999);
    expect(h.store.getState().launcherUpdate).toMatchObject({ phase: 'error' });
    vi.advanceTimersByTime(1);
    expect(h.store.getState().launcherUpdate).toBeNull();
  });
});

describe('heartbeat and server status', () => {
  it.each<[string, Partial<{ running: boolean; launchActivity: 'on_zarvo' | 'in_game' | null }>, boolean, Record<string, unknown>]>([
    ['in the menu with defaults', {}, false, { accent: '#7c3bed', activity: 'in_menu', invisible: false }],
    ['in game without activity', { running: true }, true, { activity: 'in_game', invisible: true }],
    ['on the server', { running: true, launchActivity: 'on_zarvo' }, true, { activity: 'on_zarvo' }],
  ])('sendHeartbeat %s', async (_label, state, withSettings, body) => {
    storeSession(fake, h.native, { nickname: 'Steve' });
    if (withSettings) h.store.setState({ settings: { ...h.native.settings, invisible: true, accentHue: 0, accentSat: 0 } });
    h.store.setState(state);
    await h.store.getState().sendHeartbeat();
    expect(fake.requests('POST', '/api/presence/heartbeat')[0]!.body).toMatchObject(body);
    fake.fault('POST', '/api/presence/heartbeat', { status: 500 });
    await expect(h.store.getState().sendHeartbeat()).resolves.toBeUndefined();
  });

  it('refreshServerStatus keeps the last status when a request fails', async () => {
    await h.store.getState().refreshServerStatus();
    const status = h.store.getState().server.status;
    expect(status).toMatchObject({ online: true });
    fake.fault('GET', '/api/server/status', { drop: true });
    await h.store.getState().refreshServerStatus();
    expect(h.store.getState().server).toStrictEqual({ status, loading: false });
  });

  it('refreshServerStatus shows a status with one number it cannot read, without that number', async () => {
    fake.fault('GET', '/api/server/status', {
      status: 200,
      body: '{"online":true,"players":{"online":3,"max":20},"motd":"Заходите","latencyMs":99999999999999999999}',
    });
    await h.store.getState().refreshServerStatus();
    expect(h.store.getState().server).toStrictEqual({
      status: { online: true, players: { online: 3, max: 20 }, motd: 'Заходите', latencyMs: null },
      loading: false,
    });
  });

  it('useServerStatus polls only while the page is visible, and refreshes when it shows again', () => {
    useClock();
    const refresh = vi.fn(async () => undefined);
    h.store.setState({ refreshServerStatus: refresh });
    const view = renderHook(() => h.mod.useServerStatus(30_000));
    expect(refresh).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(30_000);
    expect(refresh).toHaveBeenCalledTimes(2);
    act(() => setVisibility('hidden'));
    vi.advanceTimersByTime(120_000);
    expect(refresh).toHaveBeenCalledTimes(2);
    act(() => setVisibility('visible'));
    expect(refresh).toHaveBeenCalledTimes(3);
    vi.advanceTimersByTime(30_000);
    expect(refresh).toHaveBeenCalledTimes(4);
    expect(view.result.current).toMatchObject({ status: null, loading: false, refresh });
    view.unmount();
    vi.advanceTimersByTime(60_000);
    act(() => setVisibility('visible'));
    expect(refresh).toHaveBeenCalledTimes(4);
  });

  it('useHeartbeat sends one at once and one a minute, only while signed in', () => {
    useClock();
    const beat = vi.fn(async () => undefined);
    h.store.setState({ sendHeartbeat: beat });
    renderHook(() => h.mod.useHeartbeat());
    vi.advanceTimersByTime(120_000);
    expect(beat).not.toHaveBeenCalled();
    act(() => h.store.setState({ auth: { ...h.store.getState().auth, status: 'authenticated' } }));
    expect(beat).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(120_000);
    expect(beat).toHaveBeenCalledTimes(3);
    act(() => h.store.setState({ auth: { ...h.store.getState().auth, status: 'unauthenticated' } }));
    vi.advanceTimersByTime(120_000);
    expect(beat).toHaveBeenCalledTimes(3);
  });

  describe('useMotionIdle', () => {
    type Step = 'focus' | 'blur' | 'hidden' | 'visible';
    const act_ = (step: Step) =>
      act(() => {
        if (step === 'focus' || step === 'blur') window.dispatchEvent(new Event(step));
        else setVisibility(step);
      });
    // What the window is when the page mounts, what it reports then, and
    // whether the page is idle at mount and after each report.
    const cases: { name: string; focused: boolean; visibility: DocumentVisibilityState; steps: Step[]; idle: boolean[] }[] = [
      { name: 'mounted in use, then left and come back', focused: true, visibility: 'visible', steps: ['blur', 'focus', 'hidden', 'visible'], idle: [false, true, false, true, false] },
      { name: 'mounted unfocused, woken by focus', focused: false, visibility: 'visible', steps: ['focus'], idle: [true, false] },
      { name: 'mounted hidden, shown while it has the focus', focused: true, visibility: 'hidden', steps: ['visible'], idle: [true, false] },
      { name: 'mounted behind, focus before it shows', focused: false, visibility: 'hidden', steps: ['focus', 'visible'], idle: [true, true, false] },
      { name: 'mounted behind, focus after it shows', focused: false, visibility: 'hidden', steps: ['visible', 'focus'], idle: [true, true, false] },
      { name: 'focus lost while hidden', focused: true, visibility: 'visible', steps: ['hidden', 'blur', 'visible', 'focus'], idle: [false, true, true, true, false] },
    ];
    it.each(cases)('$name', ({ focused, visibility: shown, steps, idle: want }) => {
      const root = document.documentElement;
      visibility = shown;
      const hasFocus = vi.spyOn(document, 'hasFocus').mockReturnValue(focused);
      const idle = () => root.classList.contains('motion-idle');
      const view = renderHook(() => h.mod.useMotionIdle());
      const seen = [idle()];
      for (const step of steps) {
        act_(step);
        seen.push(idle());
      }
      expect(seen).toStrictEqual(want);
      view.unmount();
      expect(idle()).toBe(false);
      hasFocus.mockRestore();
    });
  });

  it('useMotionWork marks the root while a sync, an install or an update works, not while the game merely runs', () => {
    const root = document.documentElement;
    const view = renderHook(() => h.mod.useMotionWork());
    const working = () => root.classList.contains('motion-work');
    const update = (phase: 'downloading' | 'installing' | 'done' | 'error') => ({ phase, version: '1.0.29', downloadedBytes: 0, totalBytes: 0 });
    const cases = [
      { running: false, status: 'idle', launcherUpdate: null, want: false },
      { running: true, status: 'idle', launcherUpdate: null, want: true },
      { running: true, status: 'preparing', launcherUpdate: null, want: true },
      { running: true, status: 'installing', launcherUpdate: null, want: true },
      { running: true, status: 'launching', launcherUpdate: null, want: true },
      { running: true, status: 'running', launcherUpdate: null, want: false },
      { running: false, status: 'stopped', launcherUpdate: null, want: false },
      { running: false, status: 'idle', launcherUpdate: update('downloading'), want: true },
      { running: false, status: 'idle', launcherUpdate: update('installing'), want: true },
      { running: false, status: 'idle', launcherUpdate: update('error'), want: false },
    ] as const;
    for (const { running, status, launcherUpdate, want } of cases) {
      act(() => h.store.setState({ running, launch: { status, message: null }, launcherUpdate }));
      expect({ running, status, phase: launcherUpdate?.phase, working: working() }).toStrictEqual({
        running, status, phase: launcherUpdate?.phase, working: want,
      });
    }
    view.unmount();
    expect(working()).toBe(false);
  });
});

describe('launch progress', () => {
  const sync = (over: Partial<SyncProgress> = {}): SyncProgress => ({
    phase: 'checking', currentFile: null, completedFiles: 0, totalFiles: 0, downloadedBytes: 0, totalBytes: 0, message: null, ...over,
  });
  type Launch = { status: 'idle' | 'preparing' | 'installing' | 'launching' | 'running' | 'stopped' | 'error'; message: string | null };
  it.each<[string, SyncProgress, Launch, boolean, Partial<ReturnType<Harness['mod']['launchProgressOf']>>]>([
    ['idle', sync(), { status: 'idle', message: null }, false, { statusLabel: 'Ready', percent: 0, indeterminate: false, detail: null }],
    ['12 files, 3 done, no bytes', sync({ phase: 'downloading', totalFiles: 12, completedFiles: 3 }), { status: 'preparing', message: 'Подготовка…' }, true,
      { statusLabel: 'Downloading', percent: 25, indeterminate: false, detail: '3 / 12 files' }],
    ['bytes win over files', sync({ phase: 'downloading', totalFiles: 4, completedFiles: 1, downloadedBytes: 1536, totalBytes: 2048 }), { status: 'preparing', message: null }, true,
      { percent: 75, detail: '1 / 4 files · 1.5 KB of 2.0 KB' }],
    ['preparing while checking', sync(), { status: 'preparing', message: 'Подготовка…' }, true, { statusLabel: 'Checking files', indeterminate: true, detail: null }],
    ['verifying', sync({ phase: 'verifying', message: 'Проверка' }), { status: 'preparing', message: null }, true, { statusLabel: 'Verifying', detail: 'Проверка' }],
    ['cleaning', sync({ phase: 'cleaning' }), { status: 'preparing', message: null }, true, { statusLabel: 'Cleaning up' }],
    ['sync done, launching', sync({ phase: 'done' }), { status: 'launching', message: 'Запуск Minecraft…' }, true, { statusLabel: 'Launching Minecraft', detail: 'Запуск Minecraft…' }],
    ['installing', sync({ phase: 'done' }), { status: 'installing', message: 'Java' }, true, { statusLabel: 'Installing runtime', detail: 'Java' }],
    ['running', sync({ phase: 'done' }), { status: 'running', message: null }, true, { statusLabel: 'Minecraft is running' }],
    ['sync failed', sync({ phase: 'error', message: 'нет места' }), { status: 'error', message: 'нет места' }, false, { statusLabel: 'Sync failed', detail: 'нет места' }],
    ['stopped after a sync', sync({ phase: 'done' }), { status: 'stopped', message: 'Остановлено.' }, false, { statusLabel: 'Up to date' }],
    ['stopped', sync(), { status: 'stopped', message: null }, false, { statusLabel: 'Stopped' }],
    ['error', sync(), { status: 'error', message: 'x' }, false, { statusLabel: 'Error' }],
    ['an unknown status', sync(), { status: 'paused' as never, message: null }, false, { statusLabel: 'Working' }],
  ])('%s', (_label, s, launch, running, expected) => {
    expect(h.mod.launchProgressOf(s, launch, running)).toMatchObject({ running, ...expected });
  });

  it('the hook follows the store', () => {
    const view = renderHook(() => h.mod.useLaunchProgress());
    expect(view.result.current.statusLabel).toBe('Ready');
    act(() => h.store.setState({ running: true, launch: { status: 'launching', message: 'Запуск Minecraft…' } }));
    expect(view.result.current).toMatchObject({ running: true, indeterminate: true, statusLabel: 'Launching Minecraft' });
  });
});
