import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BuildEntry, Settings } from '../../src/core/nativeTypes';
import { buildEntry } from '../fake/builds';
import { SettingsScreen } from '../../src/screens/settings/SettingsScreen';
import { foldersNest, nestedBuild } from '../../src/screens/settings/pathNesting';
import { ramAdvice, ramSliderMax, recommendedRam } from '../../src/screens/settings/ram';
import { useLauncherStore } from '../../src/store';
import { initialState } from '../../src/store/state';
import { FakeNative } from '../fake/native';
import { defaultSettings } from '../fake/settings';

const build = (name: string, clientDir: string): BuildEntry => buildEntry(name, clientDir);

const storeSave = useLauncherStore.getState().saveSettings;
let saveSettings: ReturnType<typeof vi.fn<(patch: Partial<Settings>) => Promise<void>>>;
let sendHeartbeat: ReturnType<typeof vi.fn<() => Promise<void>>>;

function showSettings(over: Partial<Settings> = {}, state: Partial<ReturnType<typeof initialState>> = {}) {
  const settings = { ...defaultSettings('/home/p/Library/Application Support/Zarvo'), ...over };
  useLauncherStore.setState({ settings, ...state });
  return render(<SettingsScreen />);
}

beforeEach(() => {
  window.__ZL__ = new FakeNative();
  saveSettings = vi.fn(async (_patch: Partial<Settings>) => undefined);
  sendHeartbeat = vi.fn(async () => undefined);
  useLauncherStore.setState({ ...initialState(), saveSettings, sendHeartbeat, ui: { screen: 'settings', toast: null } });
});
afterEach(() => vi.useRealTimers());

describe('memory rules', () => {
  it.each([
    { system: 0, recommended: 4096, max: 32768 },
    { system: 4096, recommended: 2048, max: 2048 },
    { system: 8192, recommended: 3072, max: 6144 },
    { system: 16384, recommended: 6144, max: 14336 },
    { system: 32768, recommended: 6144, max: 30720 },
    { system: 65536, recommended: 6144, max: 32768 },
    { system: 2048, recommended: 1024, max: 1024 },
  ])('$system MB: recommend $recommended, slider up to $max', ({ system, recommended, max }) => {
    expect(recommendedRam(system)).toBe(recommended);
    expect(ramSliderMax(system)).toBe(max);
  });

  it.each([
    { ram: 40000, system: 0, level: 'high' },
    { ram: 9216, system: 0, level: 'high' },
    { ram: 2048, system: 0, level: 'low' },
    { ram: 4096, system: 0, level: 'ok' },
    { ram: 4096, system: 4096, level: 'danger' },
    { ram: 6144, system: 16384, level: 'ok' },
  ])('$ram MB of $system: $level', ({ ram, system, level }) => {
    expect(ramAdvice(ram, system).level).toBe(level);
  });

  it('4096 MB of memory: the default shows danger and offers 2.0 GB', () => {
    showSettings({ ramMb: 4096 }, { system: { java: [], systemRamMb: 4096 } });
    expect(document.querySelector('[data-ram-advice]')?.getAttribute('data-ram-advice')).toBe('danger');
    expect(screen.getByText('4.0 GB')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Поставить 2.0 GB' }));
    expect(saveSettings).toHaveBeenCalledWith({ ramMb: 2048 });
  });
});

describe('client folders that collide with a build', () => {
  const builds = [build('Шейдеры', '/home/p/builds/shaders'), build('PvP', '/home/p/Games/pvp/')];
  it.each([
    { path: '/home/p/builds/shaders', refused: 'Шейдеры' },
    { path: '/HOME/P/Builds/Shaders/', refused: 'Шейдеры' },
    { path: '/home/p/games/pvp', refused: 'PvP' },
    { path: '/home/p/builds/shaders/mods', refused: 'Шейдеры' },
    { path: '/home/p/builds', refused: 'Шейдеры' },
    { path: '/home/p/builds/shaders2', refused: null },
    { path: '/home/p/zarvo', refused: null },
  ])('$path', ({ path, refused }) => {
    expect(nestedBuild(path, builds)?.name ?? null).toBe(refused);
  });

  it('compares at separator boundaries only', () => {
    expect(foldersNest('/a/bc', '/a/b')).toBe(false);
    expect(foldersNest('C:\\a\\b\\c', 'c:\\A\\B')).toBe(true);
  });

  it('a typed folder inside a build is refused with the toast naming it, and nothing is saved', () => {
    showSettings({ builds });
    const field = screen.getByLabelText('Папка клиента');
    fireEvent.change(field, { target: { value: '/home/p/builds/shaders/mods' } });
    fireEvent.blur(field);
    expect(saveSettings).not.toHaveBeenCalled();
    expect(useLauncherStore.getState().ui.toast).toStrictEqual({
      kind: 'error',
      message: 'Это папка вашей сборки «Шейдеры» — для Zarvo выберите другую.',
    });
  });
});

describe('SettingsScreen', () => {
  it('a folder the native side refuses goes back to the stored one with the reason as a toast; a toggle saved meanwhile stays', async () => {
    const native = new FakeNative();
    window.__ZL__ = native;
    const release: Array<() => void> = [];
    native.answer('save_settings', async (args, n) => {
      const record = args.settings as Settings;
      await new Promise<void>((resolve) => release.push(resolve));
      if (!record.clientDir.startsWith('/')) throw `The client folder "${record.clientDir}" is not a full path.`;
      n.settings = { ...record };
      return n.settings;
    });
    useLauncherStore.setState({ saveSettings: storeSave });
    showSettings({ clientDir: '/home/p/zarvo', fullscreen: false });
    const folder = screen.getByLabelText('Папка клиента') as HTMLInputElement;
    fireEvent.change(folder, { target: { value: '~/Games/Zarvo' } });
    fireEvent.blur(folder);
    fireEvent.click(screen.getByRole('switch', { name: 'Запускать в полноэкранном режиме' }));
    await vi.waitFor(() => expect(release).toHaveLength(2));
    await act(async () => release.splice(0).forEach((r) => r()));
    await vi.waitFor(() => expect(release).toHaveLength(1));
    await act(async () => release.splice(0).forEach((r) => r()));

    await vi.waitFor(() => expect(folder.value).toBe('/home/p/zarvo'));
    expect(useLauncherStore.getState().ui.toast).toStrictEqual({
      kind: 'error',
      message: 'The client folder "~/Games/Zarvo" is not a full path.',
    });
    expect(useLauncherStore.getState().settings).toMatchObject({ clientDir: '/home/p/zarvo', fullscreen: true });
    expect(native.settings).toMatchObject({ clientDir: '/home/p/zarvo', fullscreen: true });
  });

  it('a text field sends nothing while typing, then its draft once on blur or Enter', () => {
    showSettings({ clientDir: '/home/p/zarvo', jvmArgs: '' });
    const folder = screen.getByLabelText('Папка клиента');
    for (const text of ['/h', '/ho', '/home/p/games ']) fireEvent.change(folder, { target: { value: text } });
    expect(saveSettings).not.toHaveBeenCalled();
    fireEvent.keyDown(folder, { key: 'Enter' });
    fireEvent.blur(folder);
    expect(saveSettings.mock.calls).toStrictEqual([[{ clientDir: '/home/p/games ' }]]);

    const jvm = screen.getByLabelText('Аргументы JVM');
    fireEvent.change(jvm, { target: { value: '-Xss4m ' } });
    expect(saveSettings).toHaveBeenCalledTimes(1);
    fireEvent.blur(jvm);
    expect(saveSettings).toHaveBeenLastCalledWith({ jvmArgs: '-Xss4m ' });
  });

  it('three wheel moves save once, 250 ms after the last, then send one heartbeat', async () => {
    vi.useFakeTimers();
    showSettings();
    const wheel = screen.getByRole('slider', { name: 'Цвет акцента лаунчера' });
    for (let i = 0; i < 3; i++) {
      fireEvent.keyDown(wheel, { key: 'ArrowRight' });
      act(() => vi.advanceTimersByTime(100));
    }
    expect(saveSettings).not.toHaveBeenCalled();
    expect(document.documentElement.style.getPropertyValue('--accent-logo-rotate')).toBe('49deg');
    await act(async () => vi.advanceTimersByTimeAsync(150));
    expect(saveSettings.mock.calls).toStrictEqual([[{ accentHue: 268, accentSat: 83 }]]);
    expect(sendHeartbeat).toHaveBeenCalledTimes(1);
  });

  it('a colour still waiting is saved when the screen is left', async () => {
    vi.useFakeTimers();
    const view = showSettings();
    fireEvent.keyDown(screen.getByRole('slider', { name: 'Цвет акцента лаунчера' }), { key: 'ArrowUp' });
    view.unmount();
    expect(saveSettings.mock.calls).toStrictEqual([[{ accentHue: 262, accentSat: 85 }]]);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(saveSettings).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: 'Сворачивать лаунчер при запуске игры', from: { minimizeOnLaunch: false, closeOnLaunch: true }, want: { minimizeOnLaunch: true, closeOnLaunch: false } },
    { name: 'Закрывать лаунчер при запуске игры', from: { minimizeOnLaunch: true, closeOnLaunch: false }, want: { closeOnLaunch: true, minimizeOnLaunch: false } },
    { name: 'Закрывать лаунчер при запуске игры', from: { minimizeOnLaunch: false, closeOnLaunch: true }, want: { closeOnLaunch: false } },
    { name: 'Запускать в полноэкранном режиме', from: { fullscreen: false }, want: { fullscreen: true } },
  ])('"$name" saves $want in one save', ({ name, from, want }) => {
    showSettings(from);
    fireEvent.click(screen.getByRole('switch', { name }));
    expect(saveSettings.mock.calls).toStrictEqual([[want]]);
  });

  it('what a running game disables, and what stays usable', () => {
    showSettings({}, { running: true, system: { java: [{ path: '/usr/lib/jvm/21/bin/java', version: '21.0.4', major: 21, is64Bit: true }], systemRamMb: 16384 } });
    const disabled = (el: HTMLElement) => el.hasAttribute('disabled') || el.getAttribute('aria-disabled') === 'true';
    const matrix: [HTMLElement, boolean][] = [
      [screen.getByRole('button', { name: 'Сбросить настройки' }), true],
      [screen.getByRole('button', { name: /Liquid Glass/ }), true],
      [screen.getByRole('button', { name: /Пиксель/ }), true],
      [screen.getByRole('slider', { name: 'Цвет акцента лаунчера' }), true],
      [screen.getByRole('button', { name: 'Сбросить цвет' }), true],
      [screen.getByLabelText('Выделено ОЗУ'), true],
      [screen.getByRole('button', { name: /^Поставить/ }), true],
      [screen.getByLabelText('Папка клиента'), true],
      [screen.getByRole('button', { name: 'Выбрать папку…' }), true],
      [screen.getByRole('button', { name: 'Указать Java вручную…' }), true],
      [screen.getByLabelText('Аргументы JVM'), true],
      [screen.getByRole('switch', { name: 'Хеллоуин' }), false],
      [screen.getByRole('button', { name: /Встроенная Java/ }), false],
      [screen.getByRole('button', { name: /Java 21/ }), false],
      [screen.getByRole('button', { name: 'Открыть папку' }), false],
      [screen.getByRole('switch', { name: 'Режим невидимки' }), false],
      [screen.getByRole('switch', { name: 'Автоматически подключаться к серверу' }), false],
      [screen.getByRole('switch', { name: 'Запускать в полноэкранном режиме' }), false],
      [screen.getByRole('switch', { name: 'Сворачивать лаунчер при запуске игры' }), false],
      [screen.getByRole('switch', { name: 'Закрывать лаунчер при запуске игры' }), false],
      [screen.getByRole('switch', { name: 'Автоматически проверять обновления лаунчера' }), false],
    ];
    expect(matrix.map(([el]) => disabled(el))).toStrictEqual(matrix.map(([, off]) => off));
  });

  it('a hand-set Java that detection missed keeps its own selected row', () => {
    const { container } = showSettings({ javaPath: '/opt/java/bin/java' }, { system: { java: [{ path: '/usr/bin/java', version: '17.0.2', major: 17, is64Bit: false }], systemRamMb: 0 } });
    expect(container.querySelector('[data-java-custom]')?.textContent).toBe('/opt/java/bin/java');
    expect(screen.getByRole('button', { name: /Java 17 · 17\.0\.2 \(32-бит\)/ }).getAttribute('aria-pressed')).toBe('false');
  });

  it.each([
    { user: null, shows: null },
    { user: { accountType: 'microsoft' as const }, shows: null },
    { user: { accountType: 'offline' as const, role: 'admin' }, shows: 'text' },
    { user: { accountType: 'offline' as const, hasPassword: true }, shows: 'current' },
    { user: { accountType: 'offline' as const, hasPassword: false }, shows: 'new' },
  ])('the password section for $user', ({ user, shows }) => {
    const auth = user
      ? { ...initialState().auth, status: 'authenticated' as const, user: { id: 'u', nickname: 'Steve', offlineUuid: 'x', ...user } }
      : initialState().auth;
    showSettings({}, { auth });
    const section = screen.queryByRole('heading', { name: 'Пароль' });
    expect(section !== null).toBe(shows !== null);
    expect(screen.queryByText('Пароль администратора задаётся в настройках сервера (ADMIN_ACCOUNTS).') !== null).toBe(shows === 'text');
    expect(screen.queryByLabelText('Текущий пароль') !== null).toBe(shows === 'current');
  });

  it('shows only the loading line until the settings load', () => {
    render(<SettingsScreen />);
    expect(screen.getByText('Загрузка настроек…')).toBeTruthy();
  });
});
