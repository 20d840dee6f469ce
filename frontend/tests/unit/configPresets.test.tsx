import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { ConfigPresetsPanel } from '../../src/screens/builds/ConfigPresetsPanel';
import { useLauncherStore } from '../../src/store';
import { initialState } from '../../src/store/state';
import type { Toast } from '../../src/store/types';
import { BuildCommands } from '../fake/builds';
import { FakeNative } from '../fake/native';

const game = '/z/client';
let native: FakeNative;
let cmds: BuildCommands;
let toasts: Toast[];

beforeEach(() => {
  native = new FakeNative({ settings: { clientDir: game } });
  window.__ZL__ = native;
  cmds = new BuildCommands(native);
  toasts = [];
  useLauncherStore.setState({
    ...initialState(),
    settings: native.settings,
    toast: (kind, message) => void toasts.push({ kind, message }),
  });
});

async function show(disabled = false) {
  await act(async () => {
    await useLauncherStore.getState().loadConfigPresets();
  });
  render(<ConfigPresetsPanel disabled={disabled} gameFolder={game} />);
}

const nameField = () => screen.getByLabelText('Название нового конфига') as HTMLInputElement;
const typeName = (text: string) => fireEvent.change(nameField(), { target: { value: text } });

describe('making a preset', () => {
  it.each([
    { case: 'a folder', button: 'Добавить из папки…', picked: '/home/p/Configs/MyPack', typed: '', command: 'config_preset_import', args: { name: 'MyPack', source: '/home/p/Configs/MyPack' } },
    { case: 'an archive', button: 'Добавить из ZIP…', picked: 'C:\\dl\\Backup.Zip', typed: '   ', command: 'config_preset_import', args: { name: 'Backup', source: 'C:\\dl\\Backup.Zip' } },
    { case: 'a named archive', button: 'Добавить из ZIP…', picked: '/dl/x.zip', typed: ' Бинды ', command: 'config_preset_import', args: { name: 'Бинды', source: '/dl/x.zip' } },
    { case: 'the current game', button: 'Сохранить текущие настройки игры', picked: null, typed: '', command: 'config_preset_from_build', args: { name: 'Мои текущие настройки', clientDir: game } },
  ])('from $case', async ({ button, picked, typed, command, args }) => {
    native.answer('plugin:dialog|open', picked);
    await show();
    typeName(typed);
    fireEvent.click(screen.getByRole('button', { name: button }));
    await waitFor(() => expect(toasts).toHaveLength(1));
    expect(native.callsOf(command)).toStrictEqual([args]);
    expect(toasts).toStrictEqual([{ kind: 'success', message: `Конфиг «${args.name}» сохранён: 3 файла.` }]);
    expect(nameField().value).toBe('');
    expect(screen.getByText(args.name)).toBeTruthy();
    expect(screen.getByText('3 файла · 1.5 KB')).toBeTruthy();
  });

  it('the dialogs ask for a folder or a zip archive; a cancelled dialog does nothing', async () => {
    native.answer('plugin:dialog|open', null);
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Добавить из папки…' }));
    fireEvent.click(screen.getByRole('button', { name: 'Добавить из ZIP…' }));
    await waitFor(() => expect(native.callsOf('plugin:dialog|open')).toHaveLength(2));
    expect(native.callsOf('plugin:dialog|open')).toStrictEqual([
      { directory: true, multiple: false, title: 'Папка с конфигами (config) или вся папка сборки' },
      { multiple: false, title: 'ZIP-архив с конфигами', filters: [{ name: 'ZIP-архив', extensions: ['zip'] }] },
    ]);
    expect(native.callsOf('config_preset_import')).toHaveLength(0);
    expect(toasts).toStrictEqual([]);
  });

  it('a failed import shows the native text and keeps the name', async () => {
    native.answer('plugin:dialog|open', '/empty');
    native.fail('config_preset_import', 'В выбранном источнике нет файлов конфигов.');
    await show();
    typeName('Мой');
    fireEvent.click(screen.getByRole('button', { name: 'Добавить из папки…' }));
    await waitFor(() => expect(toasts).toStrictEqual([{ kind: 'error', message: 'В выбранном источнике нет файлов конфигов.' }]));
    expect(nameField().value).toBe('Мой');
    expect(screen.getByText('Пока нет сохранённых конфигов.')).toBeTruthy();
  });
});

describe('the list', () => {
  it.each([
    [1, '1 файл'],
    [2, '2 файла'],
    [5, '5 файлов'],
    [11, '11 файлов'],
    [21, '21 файл'],
  ])('a preset of %i files reads "%s"', async (files, words) => {
    cmds.presets = [cmds.preset('P', files, 1536)];
    await show();
    expect(screen.getByText(`${words} · 1.5 KB`)).toBeTruthy();
  });

  it('opens a preset folder quietly, even when that fails', async () => {
    const preset = cmds.preset('P');
    cmds.presets = [preset];
    native.fail('open_dir', 'no such folder');
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Открыть папку' }));
    await waitFor(() => expect(native.callsOf('open_dir')).toStrictEqual([{ path: preset.path }]));
    expect(toasts).toStrictEqual([]);
  });

  it('a delete question asked before a game started cannot be answered while it runs', async () => {
    cmds.presets = [cmds.preset('Kept')];
    await act(async () => {
      await useLauncherStore.getState().loadConfigPresets();
    });
    const view = render(<ConfigPresetsPanel disabled={false} gameFolder={game} />);
    fireEvent.click(screen.getByRole('button', { name: 'Удалить конфиг' }));
    view.rerender(<ConfigPresetsPanel disabled gameFolder={game} />);
    const question = screen.getByRole('button', { name: 'Удалить?' }) as HTMLButtonElement;
    expect(question.disabled).toBe(true);
    fireEvent.click(question);
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(native.callsOf('config_preset_delete')).toHaveLength(0);
  });

  it('deletes in two steps, clears the builds\' references and says the copies stay', async () => {
    const kept = cmds.preset('Kept');
    const gone = cmds.preset('Gone');
    cmds.presets = [gone, kept];
    await act(async () => {
      await useLauncherStore.getState().saveSettings({
        serverConfigPreset: gone.id,
        builds: [{ id: 'a', name: 'A', clientDir: '/z/a', manifestUrl: '', minecraft: '26.2', loader: 'fabric', loaderVersion: null, configPreset: gone.id }],
      });
    });
    await show();
    const row = (name: string) => within(screen.getByText(name).closest('.preset-row') as HTMLElement);
    fireEvent.click(row('Kept').getByRole('button', { name: 'Удалить конфиг' }));
    fireEvent.click(row('Gone').getByRole('button', { name: 'Удалить конфиг' }));
    expect(row('Kept').queryByRole('button', { name: 'Удалить?' })).toBeNull();
    fireEvent.click(row('Gone').getByRole('button', { name: 'Удалить?' }));
    await waitFor(() => expect(screen.queryByText('Gone')).toBeNull());
    expect(toasts).toStrictEqual([{ kind: 'info', message: 'Конфиг «Gone» удалён. В сборках остаются уже скопированные файлы.' }]);
    expect(native.settings.serverConfigPreset).toBe('');
    expect(native.settings.builds[0]!.configPreset).toBe('');
    expect(screen.queryByRole('button', { name: 'Удалить?' })).toBeNull();
  });
});
