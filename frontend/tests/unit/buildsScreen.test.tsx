import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { BuildEntry, ModCheckResult, Settings } from '../../src/core/nativeTypes';
import { BuildsScreen } from '../../src/screens/builds/BuildsScreen';
import { useLauncherStore } from '../../src/store';
import { initialState } from '../../src/store/state';
import type { LauncherStore, Toast } from '../../src/store/types';
import { BuildCommands, buildEntry } from '../fake/builds';
import { FakeNative } from '../fake/native';
import { followQuietMs } from '../../src/ui/textSource';

const root = '/home/player/Library/Application Support/Zarvo';
const game = `${root}/client`;

function build(id: string, extra: Partial<BuildEntry> = {}): BuildEntry {
  return buildEntry(id, `${root}/zarvo-${id}`, { name: `Сборка ${id}`, ...extra });
}

const result = (compatible: number, problems: ModCheckResult['problems'] = []): ModCheckResult => ({
  compatible: Array.from({ length: compatible }, (_, i) => `mod${i}.jar`),
  problems,
  addModsArg: null,
});
const problem = (name: string, duplicate = false) => ({ file: `${name}.jar`, name, reason: `${name} needs 1.20`, duplicate });

interface Mounted {
  native: FakeNative;
  cmds: BuildCommands;
  toasts: Toast[];
}

async function mount(settings: Partial<Settings>, state: Partial<LauncherStore> = {}, script?: (c: BuildCommands) => void): Promise<Mounted> {
  const native = new FakeNative({ settings });
  window.__ZL__ = native;
  const cmds = new BuildCommands(native);
  script?.(cmds);
  const toasts: Toast[] = [];
  useLauncherStore.setState({
    ...initialState(),
    settings: native.settings,
    loadPackInfo: async () => undefined,
    toast: (kind, message) => void toasts.push({ kind, message }),
    ...state,
  });
  render(<BuildsScreen />);
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
  return { native, cmds, toasts };
}

const card = (name: string) =>
  screen.getAllByText(name).map((el) => el.closest('.build-card')).find(Boolean) as HTMLElement;
const editor = () =>
  within(screen.getByRole('heading', { name: /^(Новая сборка|Изменить сборку)$/ }).closest('.glass') as HTMLElement);

describe('the builds screen', () => {
  it('shows only the loading text until the settings are loaded', async () => {
    window.__ZL__ = new FakeNative();
    useLauncherStore.setState({ ...initialState(), loadPackInfo: async () => undefined });
    render(<BuildsScreen />);
    expect(screen.getByText('Загрузка сборок…')).toBeTruthy();
    expect(screen.queryByText('Сборки')).toBeNull();
  });

  it('without builds: the invitation, the plain-server panel and its preset select; presets and pack loaded on entry', async () => {
    let packLoads = 0;
    const { native } = await mount({}, { loadPackInfo: async () => void packLoads++ });
    expect(screen.getByText(/Хотите добавить к Zarvo свои моды/)).toBeTruthy();
    expect(screen.getAllByRole('button', { name: 'Создать сборку' })).toHaveLength(2);
    expect(screen.getByText('Сейчас: чистая Zarvo. Выберите свою сборку ниже, чтобы добавить к ней моды.')).toBeTruthy();
    expect(screen.getByLabelText('Конфиг для чистой Zarvo')).toBeTruthy();
    expect(packLoads).toBe(1);
    expect(native.callsOf('config_presets_list')).toHaveLength(1);
  });

  it.each([
    { case: '3 compatible', check: result(3), texts: ['3 мода поверх Zarvo', 'Все моды совместимы со сборкой Zarvo'], absent: ['Убрать'] },
    { case: '1 compatible', check: result(1), texts: ['1 мод поверх Zarvo'], absent: [] },
    { case: '11 compatible', check: result(11), texts: ['11 модов поверх Zarvo'], absent: [] },
    {
      case: 'one problem',
      check: result(2, [problem('Old')]),
      texts: ['Несовместимы с Zarvo — уберите этот мод (в игру они не загрузятся):', 'Old', 'Old needs 1.20', 'Проверить снова'],
      absent: ['Все моды совместимы со сборкой Zarvo'],
    },
    {
      case: 'two problems and a duplicate',
      check: result(2, [problem('Old'), problem('Older'), problem('Fabric API', true)]),
      texts: ['Несовместимы с Zarvo — уберите эти моды (в игру они не загрузятся):', 'Уже есть в Zarvo (используются её версии): Fabric API.'],
      absent: [],
    },
    {
      case: 'duplicates only',
      check: result(1, [problem('Fabric API', true), problem('Sodium', true)]),
      texts: ['Все моды совместимы со сборкой Zarvo', 'Уже есть в Zarvo (используются её версии): Fabric API, Sodium.'],
      absent: ['Убрать', 'Проверить снова'],
    },
    { case: 'a failed check', check: 'Папка сборки не найдена.', texts: ['Папка сборки не найдена.', 'Моды поверх Zarvo'], absent: [] },
  ])('a check with $case', async ({ check, texts, absent }) => {
    const b = build('a');
    await mount({ builds: [b] }, {}, (c) => (c.checks[b.clientDir] = check));
    const shown = within(card('Сборка a'));
    for (const text of texts) expect(shown.getByText(text)).toBeTruthy();
    for (const text of absent) expect(shown.queryByText(text)).toBeNull();
  });

  it('a duplicate note names the files in its tooltip', async () => {
    const b = build('a');
    await mount({ builds: [b] }, {}, (c) => (c.checks[b.clientDir] = result(0, [problem('Fabric API', true), problem('Sodium', true)])));
    expect(screen.getByText(/^Уже есть в Zarvo/).getAttribute('title')).toBe('Fabric API.jar, Sodium.jar');
  });

  it.each([
    [{ manifestUrl: 'https://example.org/pack.json' }, 'Сделана под другой манифест — к Zarvo 26.2 Fabric не подключается'],
    [{ loader: 'forge', minecraft: '1.20.1' }, 'Сделана под forge 1.20.1 — к Zarvo 26.2 Fabric не подключается'],
  ])('a build that does not ride (%o) is dimmed, not switchable, not checked, without preset row', async (extra, subtitle) => {
    const b = build('x', extra);
    const { native } = await mount({ builds: [b] });
    const shown = card('Сборка x');
    expect(shown.style.opacity).toBe('0.75');
    expect(within(shown).getByText(subtitle)).toBeTruthy();
    expect((within(shown).getByRole('button', { pressed: false }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(shown).queryByLabelText('Конфиг для сборки Сборка x')).toBeNull();
    expect(within(shown).queryByText('Проверяю совместимость с Zarvo…')).toBeNull();
    expect(native.callsOf('check_build_mods')).toHaveLength(0);
  });

  it('checks riding builds against the game folder and pack version, and again when the key, folder or version changes', async () => {
    const a = build('a');
    const { native } = await mount({ builds: [a, build('f', { loader: 'forge' })] }, { packMinecraft: '26.2' });
    expect(native.callsOf('check_build_mods')).toStrictEqual([
      { baseDir: game, buildDir: a.clientDir, minecraft: '26.2', loaderVersion: '' },
    ]);
    await act(async () => useLauncherStore.setState({ packMinecraft: '26.3' }));
    await act(async () => {
      await useLauncherStore.getState().saveSettings({ builds: [{ ...a, clientDir: '/elsewhere/a' }, build('f', { loader: 'forge' })] });
    });
    await act(async () => {
      await useLauncherStore.getState().saveSettings({ clientDir: '/games/zarvo' });
    });
    await act(async () => {
      await useLauncherStore.getState().saveSettings({ ramMb: 6144 });
    });
    expect(native.callsOf('check_build_mods').map((c) => [c.baseDir, c.buildDir, c.minecraft])).toStrictEqual([
      [game, a.clientDir, '26.2'],
      [game, a.clientDir, '26.3'],
      [game, '/elsewhere/a', '26.3'],
      ['/games/zarvo', '/elsewhere/a', '26.3'],
    ]);
  });

  it('an older check answering after a newer one changes nothing', async () => {
    const b = build('a');
    const { cmds } = await mount({ builds: [b] }, {}, (c) => c.hold('check_build_mods'));
    await act(async () => useLauncherStore.setState({ packMinecraft: '26.3' }));
    cmds.checks[b.clientDir] = result(3);
    await act(async () => cmds.release('check_build_mods', 1));
    cmds.checks[b.clientDir] = 'stale';
    await act(async () => cmds.release('check_build_mods', 0));
    expect(within(card('Сборка a')).getByText('3 мода поверх Zarvo')).toBeTruthy();
    expect(screen.queryByText('stale')).toBeNull();
  });

  it('"Убрать" moves the mod out, says so and checks again', async () => {
    const b = build('a');
    const { native, toasts, cmds } = await mount({ builds: [b] }, {}, (c) => (c.checks[b.clientDir] = result(1, [problem('Old')])));
    cmds.checks[b.clientDir] = result(1);
    fireEvent.click(screen.getByRole('button', { name: 'Убрать' }));
    await waitFor(() => expect(screen.getByText('Все моды совместимы со сборкой Zarvo')).toBeTruthy());
    expect(native.callsOf('disable_build_mod')).toStrictEqual([{ buildDir: b.clientDir, file: 'Old.jar' }]);
    expect(toasts).toStrictEqual([{ kind: 'info', message: 'Old.jar убран в папку mods-disabled сборки.' }]);
    expect(native.callsOf('check_build_mods')).toHaveLength(2);
  });

  it('the toggle switches a build on, and the active one back to the server build', async () => {
    const { native } = await mount({ builds: [build('a'), build('b')], activeBuildId: 'a' });
    expect(within(card('Сборка a')).getByText('подключена к Zarvo')).toBeTruthy();
    expect(screen.getByText('Сейчас: Zarvo + ваша сборка «Сборка a».')).toBeTruthy();
    expect(screen.queryByLabelText('Конфиг для чистой Zarvo')).toBeNull();
    fireEvent.click(within(card('Сборка a')).getByRole('button', { pressed: true }));
    await waitFor(() => expect(native.settings.activeBuildId).toBe('server'));
    fireEvent.click(within(card('Сборка b')).getByRole('button', { pressed: false, name: /Сборка b/ }));
    await waitFor(() => expect(native.settings.activeBuildId).toBe('b'));
  });

  it.each([
    { case: 'for the active build', active: 'a', choice: 'p', toast: { kind: 'success', message: 'Конфиг «Бинды» применён: 3 файла.' } },
    { case: 'for another build', active: 'server', choice: 'p', toast: { kind: 'info', message: 'Конфиг «Бинды» применится, когда выберете эту сборку.' } },
    { case: 'none', active: 'server', choice: '', toast: { kind: 'info', message: 'Без сохранённого конфига — игра оставит текущие настройки.' } },
  ])('choosing a preset $case', async ({ active, choice, toast }) => {
    const { native, toasts } = await mount(
      { builds: [build('a', { configPreset: choice === '' ? 'p' : '' })], activeBuildId: active },
      {},
      (c) => (c.presets = [{ ...c.preset('Бинды', 3), id: 'p' }]),
    );
    fireEvent.change(screen.getByLabelText('Конфиг для сборки Сборка a'), { target: { value: choice } });
    await waitFor(() => expect(toasts).toStrictEqual([toast]));
    expect(native.settings.builds[0]!.configPreset).toBe(choice);
    expect(native.callsOf('config_preset_apply')).toHaveLength(active === 'a' ? 1 : 0);
  });

  it('a preset the list no longer has shows as none', async () => {
    await mount({ builds: [build('a', { configPreset: 'gone' })], serverConfigPreset: 'gone' }, {}, (c) => (c.presets = [c.preset('Бинды')]));
    for (const label of ['Конфиг для сборки Сборка a']) {
      const select = screen.getByLabelText(label) as HTMLSelectElement;
      expect(select.value).toBe('');
      expect(select.selectedOptions[0]!.textContent).toBe('Без сохранённого конфига');
    }
  });

  it('while a game runs: the Part\'s list is disabled, the folder buttons stay usable', async () => {
    const b = build('a');
    await mount(
      { builds: [b] },
      { running: true },
      (c) => {
        c.checks[b.clientDir] = result(0, [problem('Old')]);
        c.presets = [c.preset('Бинды')];
        c.search = () => [{ projectId: 'sodium', slug: 'sodium', title: 'Sodium', description: '', author: '', downloads: 1, iconUrl: null }];
      },
    );
    await screen.findByText('Sodium');
    expect(screen.getByText('Пока игра запущена, сборки и конфиги менять нельзя.')).toBeTruthy();
    const disabledOf = (el: HTMLElement) => (el as HTMLButtonElement).disabled;
    const table: [HTMLElement, boolean][] = [
      [screen.getByRole('button', { name: 'Новая сборка' }), true],
      [within(card('Сборка a')).getByRole('button', { pressed: false, name: /Сборка a/ }), true],
      [screen.getByRole('button', { name: 'Изменить' }), true],
      [screen.getByRole('button', { name: 'Удалить из списка' }), true],
      [screen.getByLabelText('Конфиг для сборки Сборка a'), true],
      [screen.getByRole('button', { name: 'Убрать' }), true],
      [screen.getByRole('button', { name: 'Добавить из папки…' }), true],
      [screen.getByRole('button', { name: 'Добавить из ZIP…' }), true],
      [screen.getByRole('button', { name: 'Сохранить текущие настройки игры' }), true],
      [screen.getByLabelText('Название нового конфига'), true],
      [screen.getByRole('button', { name: 'Удалить конфиг' }), true],
      [screen.getByRole('button', { name: 'Моды' }), true],
      [screen.getByPlaceholderText('Поиск модов, например Sodium'), true],
      [screen.getByRole('button', { name: 'Установить' }), true],
      [screen.getByLabelText('Установить в'), true],
      [screen.getByRole('button', { name: 'Открыть папку игры' }), false],
      ...screen.getAllByRole('button', { name: 'Открыть папку' }).map((el): [HTMLElement, boolean] => [el, false]),
      [screen.getByRole('button', { name: 'Проверить снова' }), false],
    ];
    expect(table.map(([el]) => disabledOf(el))).toStrictEqual(table.map(([, want]) => want));
  });

  it('a delete question asked before a game started cannot be answered while it runs', async () => {
    const { native } = await mount({ builds: [build('a')] });
    fireEvent.click(screen.getByRole('button', { name: 'Удалить из списка' }));
    act(() => useLauncherStore.setState({ running: true }));
    const question = screen.getByRole('button', { name: 'Удалить?' }) as HTMLButtonElement;
    expect(question.disabled).toBe(true);
    fireEvent.click(question);
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(native.settings.builds.map((b) => b.id)).toStrictEqual(['a']);
  });

  it('while a game runs without builds the invitation cannot create one, and the plain-server select is off', async () => {
    await mount({}, { running: true });
    for (const button of screen.getAllByRole('button', { name: 'Создать сборку' })) expect((button as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByLabelText('Конфиг для чистой Zarvo') as HTMLSelectElement).disabled).toBe(true);
  });

  it('deletes in two steps without a time limit, and the question moves between builds', async () => {
    const { native, toasts } = await mount({ builds: [build('a'), build('b')] });
    const [first, second] = screen.getAllByRole('button', { name: 'Удалить из списка' });
    fireEvent.click(first!);
    expect(within(card('Сборка a')).getByRole('button', { name: 'Удалить?' })).toBeTruthy();
    fireEvent.click(second!);
    expect(within(card('Сборка a')).queryByRole('button', { name: 'Удалить?' })).toBeNull();
    fireEvent.click(within(card('Сборка b')).getByRole('button', { name: 'Удалить?' }));
    await waitFor(() => expect(native.settings.builds.map((b) => b.id)).toStrictEqual(['a']));
    expect(toasts).toStrictEqual([
      { kind: 'info', message: 'Сборка «Сборка b» удалена из списка. Файлы в папке остались на диске.' },
    ]);
    expect(screen.queryByRole('button', { name: 'Удалить?' })).toBeNull();
  });
});

describe('the build editor', () => {
  const folderField = () => screen.getByLabelText(/^(Куда установить|Папка сборки)$/) as HTMLInputElement;

  // What was scheduled before this, with a delay no longer than its own, has run.
  const afterTheTypingPauses = () => act(() => new Promise((done) => setTimeout(done, followQuietMs)));

  it('the folder follows the name until it is touched, once the name\'s typing pauses', async () => {
    await mount({});
    fireEvent.click(screen.getByRole('button', { name: 'Новая сборка' }));
    expect(screen.getByRole('heading', { name: 'Новая сборка' })).toBeTruthy();
    expect(folderField().value).toBe(`${root}/zarvo-build`);
    // Keys of the name change its own line alone: the folder's stays as it was
    // while they come, and follows them all once they stop.
    for (const typed of ['М', 'Ми', 'Мини', 'Мини Карта!']) {
      fireEvent.change(screen.getByLabelText('Название'), { target: { value: typed } });
      expect(folderField().value).toBe(`${root}/zarvo-build`);
      expect(folderField().placeholder).toBe(`${root}/zarvo-build`);
    }
    await afterTheTypingPauses();
    expect(folderField().value).toBe(`${root}/zarvo-мини-карта`);
    expect(folderField().placeholder).toBe(`${root}/zarvo-мини-карта`);
    // A folder typed by hand shows as typed at once and no longer follows.
    fireEvent.change(folderField(), { target: { value: '/mine' } });
    expect(folderField().value).toBe('/mine');
    fireEvent.change(screen.getByLabelText('Название'), { target: { value: 'Другое' } });
    await afterTheTypingPauses();
    expect(folderField().value).toBe('/mine');
    expect(folderField().placeholder).toBe(`${root}/zarvo-другое`);
    expect((screen.getByRole('button', { name: 'Новая сборка' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('the source kinds: a folder build starts empty and names itself from the picked folder', async () => {
    const { native } = await mount({});
    native.answer('plugin:dialog|open', '/home/p/Instances/Pack/.minecraft/mods');
    fireEvent.click(screen.getByRole('button', { name: 'Новая сборка' }));
    fireEvent.click(screen.getByRole('button', { name: 'Из папки' }));
    expect(screen.getByText('У вас уже есть папка сборки (с mods, config и т.д.).')).toBeTruthy();
    expect(folderField().value).toBe('');
    expect(screen.getByRole('option', { name: 'Взять конфиг из самой сборки (если есть)' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Выбрать…' }));
    await waitFor(() => expect(folderField().value).toBe('/home/p/Instances/Pack/.minecraft/mods'));
    expect((screen.getByLabelText('Название') as HTMLInputElement).value).toBe('Pack');
    expect(native.callsOf('plugin:dialog|open')).toStrictEqual([
      {
        directory: true,
        multiple: false,
        title: 'Выберите папку сборки или саму папку mods (файлы .jar здесь не показываются — это нормально)',
      },
    ]);
  });

  it('an archive names the build and its folder', async () => {
    const { native } = await mount({});
    native.answer('plugin:dialog|open', 'C:\\Downloads\\Pack.ZIP');
    fireEvent.click(screen.getByRole('button', { name: 'Новая сборка' }));
    fireEvent.click(screen.getByRole('button', { name: 'Из ZIP-архива' }));
    fireEvent.click(screen.getAllByRole('button', { name: 'Выбрать…' })[0]!);
    await waitFor(() => expect((screen.getByLabelText('ZIP-архив') as HTMLInputElement).value).toBe('C:\\Downloads\\Pack.ZIP'));
    expect((screen.getByLabelText('Название') as HTMLInputElement).value).toBe('Pack');
    await waitFor(() => expect(folderField().value).toBe(`${root}/zarvo-pack`));
    expect(native.callsOf('plugin:dialog|open')[0]).toStrictEqual({
      multiple: false,
      title: 'Выберите ZIP-архив сборки',
      filters: [{ name: 'ZIP-архив', extensions: ['zip'] }],
    });
  });

  it.each([
    { case: 'the game folder', folder: `${game}/`, error: 'Это папка самой сборки Zarvo — выберите другую.' },
    { case: 'inside the game folder', folder: `${game}/mods/extra`, error: 'Это папка самой сборки Zarvo — выберите другую.' },
    { case: 'another build\'s folder', folder: `${root.toUpperCase()}/ZARVO-A`, error: 'Эта папка уже занята другой сборкой.' },
  ])('refuses $case at the folder field and saves nothing', async ({ folder, error }) => {
    const { native } = await mount({ builds: [build('a')] });
    fireEvent.click(screen.getByRole('button', { name: 'Новая сборка' }));
    fireEvent.change(screen.getByLabelText('Название'), { target: { value: 'Новая' } });
    fireEvent.change(folderField(), { target: { value: folder } });
    fireEvent.click(editor().getByRole('button', { name: 'Создать сборку' }));
    expect(screen.getByRole('alert').textContent).toBe(error);
    expect(folderField().getAttribute('aria-invalid')).toBe('true');
    expect(native.callsOf('save_settings')).toHaveLength(0);
  });

  it('a zip build: unpack, add, a preset from its config, then copy it, in that order', async () => {
    const { native, toasts } = await mount({});
    native.answer('plugin:dialog|open', '/dl/Pack.zip');
    fireEvent.click(screen.getByRole('button', { name: 'Новая сборка' }));
    fireEvent.click(screen.getByRole('button', { name: 'Из ZIP-архива' }));
    fireEvent.click(screen.getAllByRole('button', { name: 'Выбрать…' })[0]!);
    await waitFor(() => expect((screen.getByLabelText('Название') as HTMLInputElement).value).toBe('Pack'));
    fireEvent.click(editor().getByRole('button', { name: 'Создать сборку' }));
    await waitFor(() => expect(screen.queryByRole('heading', { name: 'Новая сборка' })).toBeNull());

    const steps = native.calls
      .map((c) => c.name)
      .filter((n) => ['import_build_zip', 'save_settings', 'config_preset_from_build', 'config_preset_apply'].includes(n));
    expect(steps).toStrictEqual(['import_build_zip', 'save_settings', 'config_preset_from_build', 'config_preset_apply', 'save_settings']);
    expect(native.callsOf('import_build_zip')).toStrictEqual([{ zipPath: '/dl/Pack.zip', destDir: `${root}/zarvo-pack` }]);
    expect(native.callsOf('config_preset_from_build')).toStrictEqual([{ name: 'Конфиг «Pack»', clientDir: `${root}/zarvo-pack` }]);
    const added = native.settings.builds[0]!;
    expect(added).toMatchObject({ name: 'Pack', clientDir: `${root}/zarvo-pack`, loader: 'fabric', minecraft: '26.2' });
    expect(native.settings.activeBuildId).toBe(added.id);
    expect(added.configPreset).toMatch(/^preset-/);
    expect(toasts).toStrictEqual([
      { kind: 'info', message: 'Распаковано файлов: 12.' },
      { kind: 'success', message: 'Сборка создана и подключена поверх Zarvo.' },
      { kind: 'success', message: 'Конфиг «Конфиг «Pack»» применён: 3 файла.' },
    ]);
  });

  it('a folder build without a config folder is still created; only the preset step is skipped', async () => {
    const { native, toasts } = await mount({});
    native.fail('config_preset_from_build', 'В выбранном источнике нет файлов конфигов.');
    fireEvent.click(screen.getByRole('button', { name: 'Новая сборка' }));
    fireEvent.click(screen.getByRole('button', { name: 'Из папки' }));
    fireEvent.change(screen.getByLabelText('Название'), { target: { value: ' Моя ' } });
    fireEvent.change(folderField(), { target: { value: '/home/p/Builds/Mine' } });
    fireEvent.click(editor().getByRole('button', { name: 'Создать сборку' }));
    await waitFor(() => expect(native.settings.builds).toHaveLength(1));
    await waitFor(() => expect(screen.queryByRole('heading', { name: 'Новая сборка' })).toBeNull());
    expect(native.settings.builds[0]).toMatchObject({ name: 'Моя', clientDir: '/home/p/Builds/Mine', configPreset: '' });
    expect(toasts).toStrictEqual([{ kind: 'success', message: 'Сборка создана и подключена поверх Zarvo.' }]);
    expect(native.callsOf('config_preset_apply')).toHaveLength(0);
  });

  it('a failed save keeps the editor open with its entries', async () => {
    const { native, toasts } = await mount({});
    native.fail('import_build_zip', 'Архив повреждён.');
    native.answer('plugin:dialog|open', '/dl/Pack.zip');
    fireEvent.click(screen.getByRole('button', { name: 'Новая сборка' }));
    fireEvent.click(screen.getByRole('button', { name: 'Из ZIP-архива' }));
    fireEvent.click(screen.getAllByRole('button', { name: 'Выбрать…' })[0]!);
    await waitFor(() => expect((screen.getByLabelText('Название') as HTMLInputElement).value).toBe('Pack'));
    fireEvent.click(editor().getByRole('button', { name: 'Создать сборку' }));
    await waitFor(() => expect(toasts).toStrictEqual([{ kind: 'error', message: 'Архив повреждён.' }]));
    expect((screen.getByLabelText('Название') as HTMLInputElement).value).toBe('Pack');
    expect(native.settings.builds).toHaveLength(0);
  });

  it('an edit with an unchanged preset only says "Сборка обновлена."', async () => {
    const { native, toasts } = await mount({ builds: [build('a', { configPreset: 'p' })] }, {}, (c) => (c.presets = [{ ...c.preset('Бинды'), id: 'p' }]));
    fireEvent.click(screen.getByRole('button', { name: 'Изменить' }));
    expect(screen.getByRole('heading', { name: 'Изменить сборку' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'С нуля' })).toBeNull();
    expect(folderField().value).toBe(`${root}/zarvo-a`);
    fireEvent.change(screen.getByLabelText('Название'), { target: { value: 'Новое имя' } });
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить' }));
    await waitFor(() => expect(toasts).toStrictEqual([{ kind: 'success', message: 'Сборка обновлена.' }]));
    expect(native.settings.builds[0]).toMatchObject({ name: 'Новое имя', configPreset: 'p' });
    expect(native.callsOf('config_preset_apply')).toHaveLength(0);
  });

  it('deleting the build being edited closes the editor', async () => {
    await mount({ builds: [build('a')] });
    fireEvent.click(screen.getByRole('button', { name: 'Изменить' }));
    fireEvent.click(screen.getByRole('button', { name: 'Удалить из списка' }));
    fireEvent.click(screen.getByRole('button', { name: 'Удалить?' }));
    await waitFor(() => expect(screen.queryByRole('heading', { name: 'Изменить сборку' })).toBeNull());
  });
});
