import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BuildEntry } from '../../src/core/nativeTypes';
import { ModBrowser, searchDebounceMs } from '../../src/screens/builds/ModBrowser';
import { useLauncherStore } from '../../src/store';
import { initialState } from '../../src/store/state';
import type { Toast } from '../../src/store/types';
import { BuildCommands, buildEntry, hit } from '../fake/builds';
import { FakeNative } from '../fake/native';

const game = '/z/client';
const riding = (id: string): BuildEntry => buildEntry(id, `/z/zarvo-${id}`, { name: `Сборка ${id}` });

let native: FakeNative;
let cmds: BuildCommands;
let toasts: Toast[];

beforeEach(() => {
  vi.useFakeTimers();
  native = new FakeNative();
  window.__ZL__ = native;
  cmds = new BuildCommands(native);
  cmds.search = (args) => [hit(`${String(args.projectType)}-${String(args.query) || 'top'}`)];
  toasts = [];
  useLauncherStore.setState({ ...initialState(), toast: (kind, message) => void toasts.push({ kind, message }) });
});
afterEach(() => vi.useRealTimers());

const flush = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const field = () => screen.getByPlaceholderText(/^Поиск /);
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
const queries = () => native.callsOf('modrinth_search').map((c) => c.query);

interface Props {
  builds?: BuildEntry[];
  activeBuildId?: string;
  gameFolder?: string;
  disabled?: boolean;
}

async function show(props: Props = {}) {
  const onInstalled = vi.fn();
  const onCreate = vi.fn();
  render(
    <ModBrowser
      builds={props.builds ?? [riding('a')]}
      activeBuildId={props.activeBuildId ?? 'server'}
      gameFolder={props.gameFolder ?? game}
      disabled={props.disabled ?? false}
      onCreate={onCreate}
      onInstalled={onInstalled}
    />,
  );
  await flush();
  return { onInstalled, onCreate };
}

describe('the search schedule', () => {
  type Step = { type: string } | { wait: number } | { expect: string[] };
  it.each<{ case: string; steps: Step[] }>([
    {
      case: 'fast typing searches once, 400 ms after the last key',
      steps: [
        { type: 'sod' },
        { wait: 100 },
        { type: 'sodi' },
        { wait: 100 },
        { type: 'sodium' },
        { wait: searchDebounceMs - 1 },
        { expect: [''] },
        { wait: 1 },
        { expect: ['', 'sodium'] },
      ],
    },
    {
      case: 'clearing the field searches at once',
      steps: [{ type: 'sodium' }, { wait: searchDebounceMs }, { type: '' }, { wait: 0 }, { expect: ['', 'sodium', ''] }],
    },
    {
      case: 'clearing cancels a wait that has not ended',
      steps: [{ type: 'sod' }, { wait: 200 }, { type: '' }, { wait: searchDebounceMs }, { expect: ['', ''] }],
    },
    {
      case: 'a trailing space waits anew and sends the trimmed text',
      steps: [
        { type: 'sodium' },
        { wait: searchDebounceMs },
        { type: 'sodium ' },
        { wait: searchDebounceMs - 1 },
        { expect: ['', 'sodium'] },
        { wait: 1 },
        { expect: ['', 'sodium', 'sodium'] },
      ],
    },
  ])('$case', async ({ steps }) => {
    await show();
    for (const step of steps) {
      if ('type' in step) type(step.type);
      else if ('wait' in step) await wait(step.wait);
      else expect(queries()).toStrictEqual(step.expect);
    }
  });

  it('searches on show for the most popular, with the pack version and the Fabric loader; again on each type', async () => {
    useLauncherStore.setState({ packMinecraft: '26.3' });
    await show();
    expect(native.callsOf('modrinth_search')).toStrictEqual([
      { query: '', projectType: 'mod', loader: 'fabric', gameVersion: '26.3', limit: null },
    ]);
    expect(screen.getByText('Самое популярное')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Шейдеры' }));
    await flush();
    expect(screen.getByPlaceholderText('Поиск шейдеров, например Complementary')).toBeTruthy();
    expect(screen.getByText('Шейдеры ставятся прямо в игру. Для них нужен мод Iris (найдите его во вкладке «Моды»).')).toBeTruthy();
    act(() => useLauncherStore.setState({ packMinecraft: '26.4' }));
    await flush();
    expect(native.callsOf('modrinth_search').map((c) => [c.projectType, c.gameVersion])).toStrictEqual([
      ['mod', '26.3'],
      ['shader', '26.3'],
      ['shader', '26.4'],
    ]);
  });

  it('an older answer after a newer one changes nothing, and the newer search ends the loading', async () => {
    cmds.hold('modrinth_search');
    await show();
    expect(screen.getByText('· загрузка…')).toBeTruthy();
    type('iris');
    await wait(searchDebounceMs);
    expect(cmds.heldCalls('modrinth_search').map((c) => c.args.query)).toStrictEqual(['', 'iris']);
    expect(screen.getByText('Результаты по запросу «iris»')).toBeTruthy();

    cmds.release('modrinth_search', 1);
    await flush();
    expect(screen.getByText('mod-iris')).toBeTruthy();
    expect(screen.queryByText('· загрузка…')).toBeNull();

    cmds.release('modrinth_search', 0);
    await flush();
    expect(screen.getByText('mod-iris')).toBeTruthy();
    expect(screen.queryByText('mod-top')).toBeNull();
  });

  it('a superseded search keeps the loading mark until the newer one answers', async () => {
    cmds.hold('modrinth_search');
    await show();
    type('iris');
    cmds.release('modrinth_search', 0);
    await flush();
    expect(screen.getByText('· загрузка…')).toBeTruthy();
    expect(screen.queryByText('mod-top')).toBeNull();
  });

  it('a failed search empties the list with a toast; "nothing found" only after an earlier answer', async () => {
    cmds.search = () => 'Modrinth не отвечает.';
    await show();
    expect(toasts).toStrictEqual([{ kind: 'error', message: 'Modrinth не отвечает.' }]);
    expect(screen.queryByText('Ничего не найдено. Попробуйте другой запрос.')).toBeNull();

    cmds.search = () => [];
    type('zzz');
    await wait(searchDebounceMs);
    expect(screen.getByText('Ничего не найдено. Попробуйте другой запрос.')).toBeTruthy();

    cmds.search = (args) => (args.query === 'ok' ? [hit('ok')] : 'Modrinth не отвечает.');
    type('ok');
    await wait(searchDebounceMs);
    expect(screen.getByText('ok')).toBeTruthy();
    type('bad');
    await wait(searchDebounceMs);
    expect(screen.queryByText('ok')).toBeNull();
    expect(screen.getByText('Ничего не найдено. Попробуйте другой запрос.')).toBeTruthy();
  });
});

describe('installing', () => {
  const installButtons = () => [...document.querySelectorAll<HTMLButtonElement>('.mod-hit button')];

  it('a mod goes into the target build, is marked per build, and the build is checked again', async () => {
    cmds.search = () => [hit('sodium', { title: 'Sodium' })];
    const { onInstalled } = await show({ builds: [riding('a'), riding('b')], activeBuildId: 'b' });
    expect((screen.getByLabelText('Установить в') as HTMLSelectElement).value).toBe('b');

    fireEvent.click(screen.getByRole('button', { name: 'Установить' }));
    await flush();
    expect(native.callsOf('modrinth_install')).toStrictEqual([
      { projectId: 'sodium', projectType: 'mod', clientDir: '/z/zarvo-b', loader: 'fabric', gameVersion: '26.2' },
    ]);
    expect(toasts).toStrictEqual([{ kind: 'success', message: 'Установлено в «Сборка b»: sodium-1.0.jar' }]);
    expect(onInstalled).toHaveBeenCalledWith('b');
    expect(screen.getByRole('button', { name: 'Установлено' })).toBeTruthy();

    fireEvent.change(screen.getByLabelText('Установить в'), { target: { value: 'a' } });
    expect(screen.getByRole('button', { name: 'Установить' })).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Установить в'), { target: { value: 'b' } });
    expect(screen.getByRole('button', { name: 'Установлено' })).toBeTruthy();
  });

  it('one installation at a time; shaders go into the game folder', async () => {
    cmds.search = () => [hit('bsl'), hit('complementary')];
    cmds.hold('modrinth_install');
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Шейдеры' }));
    await flush();
    fireEvent.click(installButtons()[0]!);
    await flush();
    expect(installButtons().map((b) => b.disabled)).toStrictEqual([true, true]);
    fireEvent.click(installButtons()[1]!);
    cmds.release('modrinth_install');
    await flush();
    expect(native.callsOf('modrinth_install')).toStrictEqual([
      { projectId: 'bsl', projectType: 'shader', clientDir: game, loader: 'fabric', gameVersion: '26.2' },
    ]);
    expect(toasts).toStrictEqual([{ kind: 'success', message: 'Установлено в игру: bsl-1.0.jar' }]);
    expect(installButtons().map((b) => b.textContent)).toStrictEqual(['Установлено', 'Установить']);
  });

  it('a failed install says why and frees the buttons', async () => {
    cmds.search = () => [hit('sodium')];
    native.fail('modrinth_install', 'Нет версии под 26.2.');
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Установить' }));
    await flush();
    expect(toasts).toStrictEqual([{ kind: 'error', message: 'Нет версии под 26.2.' }]);
    expect((screen.getByRole('button', { name: 'Установить' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('without a riding build mods cannot be installed and the note offers a build', async () => {
    cmds.search = () => [hit('sodium')];
    const forge = { ...riding('f'), loader: 'forge' };
    const { onCreate } = await show({ builds: [forge] });
    expect(screen.getByText(/Моды ставятся в вашу сборку/)).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Установить' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Создать сборку' }));
    expect(onCreate).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Ресурспаки' }));
    await flush();
    expect(screen.getByText('Ресурспаки ставятся прямо в игру — включите их в настройках Minecraft.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Установить' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('a mod of the server pack reads "Уже в Zarvo" by its slug, also with "-" as "_", for mods only', async () => {
    cmds.baseIds = ['fabric_api', 'sodium'];
    cmds.search = () => [hit('p1', { slug: 'fabric-api', title: 'Fabric API' }), hit('p2', { slug: 'sodium', title: 'Sodium' }), hit('p3', { slug: 'iris', title: 'Iris' })];
    await show();
    expect(native.callsOf('base_mod_ids')).toStrictEqual([{ baseDir: game }]);
    const row = (title: string) => within(screen.getByText(title).closest('.mod-hit') as HTMLElement);
    expect(row('Fabric API').getByText('Уже в Zarvo').getAttribute('title')).toBe('Этот мод уже входит в сборку Zarvo');
    expect(row('Sodium').getByText('Уже в Zarvo')).toBeTruthy();
    expect(row('Iris').getByRole('button', { name: 'Установить' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Ресурспаки' }));
    await flush();
    expect(screen.queryByText('Уже в Zarvo')).toBeNull();
  });
});

describe('result rows', () => {
  it('shows author, downloads and description as plain text, and the type icon without or after a broken picture', async () => {
    cmds.search = () => [
      hit('a', { title: '<b>Bold</b>', author: 'jellysquid', downloads: 2_345_678, description: '<img src=x onerror=alert(1)>', iconUrl: 'https://cdn.example/a.png' }),
      hit('b', { author: '', downloads: 999, iconUrl: null }),
    ];
    await show();
    expect(screen.getByText('<b>Bold</b>')).toBeTruthy();
    expect(screen.getByText('jellysquid · 2.3 млн загрузок')).toBeTruthy();
    expect(screen.getByText('999 загрузок')).toBeTruthy();
    const img = document.querySelector('.mod-hit img') as HTMLImageElement;
    expect(img.getAttribute('loading')).toBe('lazy');
    expect(img.getAttribute('referrerpolicy')).toBe('no-referrer');
    expect(document.querySelectorAll('.mod-hit img')).toHaveLength(1);
    fireEvent.error(img);
    expect(document.querySelectorAll('.mod-hit img')).toHaveLength(0);
    expect(document.querySelectorAll('.mod-hit svg').length).toBeGreaterThanOrEqual(2);
  });
});
