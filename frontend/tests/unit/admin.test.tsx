import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../src/core/backend';
import type { AdminPlayer, PlayersAnswer } from '../../src/core/records';
import { AdminPlayersView, orderPlayers } from '../../src/screens/admin/AdminPlayersView';
import { LaunchLockPanel } from '../../src/screens/admin/LaunchLockPanel';
import { PlayerRow } from '../../src/screens/admin/PlayerRow';
import { safeColour } from '../../src/screens/admin/texts';
import { useLauncherStore } from '../../src/store';
import { initialState } from '../../src/store/state';
import { FakeNative } from '../fake/native';
import { adminPlayer } from '../fake/players';

const flush = () => act(async () => {});
/** Lets the first load (started by a zero-delay timer) run and answer. */
const loaded = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 1)));

const p = adminPlayer;
const answer = (...players: AdminPlayer[]): PlayersAnswer => ({ players, total: players.length, online: 0 });

let toasts: [string, string][];

beforeEach(() => {
  window.__ZL__ = new FakeNative();
  toasts = [];
  Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
  useLauncherStore.setState({ ...initialState(), toast: (kind, message) => void toasts.push([kind, message]) });
  vi.spyOn(backend, 'getLaunchLock').mockRejectedValue(new Error('no lock'));
});
afterEach(() => vi.useRealTimers());

describe('the players list', () => {
  it('five quick letters send one search 350 ms after the last; clearing the field loads at once', async () => {
    vi.useFakeTimers();
    const list = vi.spyOn(backend, 'listAllPlayers').mockResolvedValue(answer(p('Steve')));
    render(<AdminPlayersView />);
    act(() => vi.advanceTimersByTime(0));
    expect(list.mock.calls).toStrictEqual([['']]);
    await flush();

    const field = screen.getByPlaceholderText('Поиск по нику');
    for (const text of ['s', 'st', 'ste', 'stev', 'steve']) {
      fireEvent.change(field, { target: { value: text } });
      act(() => vi.advanceTimersByTime(200));
    }
    act(() => vi.advanceTimersByTime(149));
    expect(list).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(1));
    expect(list.mock.calls).toStrictEqual([[''], ['steve']]);

    fireEvent.change(field, { target: { value: '' } });
    act(() => vi.advanceTimersByTime(0));
    expect(list.mock.calls.at(-1)).toStrictEqual(['']);
  });

  it('polls every 30 s with the current query, skipping ticks while the page is hidden', async () => {
    vi.useFakeTimers();
    const list = vi.spyOn(backend, 'listAllPlayers').mockResolvedValue(answer());
    const view = render(<AdminPlayersView />);
    act(() => vi.advanceTimersByTime(30_000));
    expect(list).toHaveBeenCalledTimes(2);
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    act(() => vi.advanceTimersByTime(60_000));
    expect(list).toHaveBeenCalledTimes(2);
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
    act(() => vi.advanceTimersByTime(30_000));
    expect(list).toHaveBeenCalledTimes(3);
    view.unmount();
    act(() => vi.advanceTimersByTime(90_000));
    expect(list).toHaveBeenCalledTimes(3);
  });

  it('rows go by presence, the back end order kept within one presence; counts and empty texts', async () => {
    const list = vi.spyOn(backend, 'listAllPlayers').mockResolvedValue({
      players: [
        p('Off1'),
        p('Menu', { online: true, activity: 'in_menu' }),
        p('Zarvo1', { online: true, activity: 'on_zarvo' }),
        p('Off2'),
        p('Game', { online: true, activity: 'in_game' }),
        p('Zarvo2', { online: true, activity: 'on_zarvo' }),
      ],
      total: 9,
      online: 4,
    });
    const { container } = render(<AdminPlayersView />);
    await loaded();
    const order = [...container.querySelectorAll('[data-player]')].map((row) => row.getAttribute('data-player'));
    expect(order).toStrictEqual(['Zarvo1', 'Zarvo2', 'Game', 'Menu', 'Off1', 'Off2']);
    expect(screen.getByText('4').parentElement?.textContent).toBe('4 в сети · всего 9');

    list.mockResolvedValue(answer());
    vi.useFakeTimers();
    fireEvent.change(screen.getByPlaceholderText('Поиск по нику'), { target: { value: 'zz' } });
    act(() => vi.advanceTimersByTime(350));
    await flush();
    expect(screen.getByText('Никого не найдено.')).toBeTruthy();
  });

  it('a failed load keeps the rows and says so', async () => {
    vi.useFakeTimers();
    const list = vi.spyOn(backend, 'listAllPlayers').mockResolvedValueOnce(answer(p('Steve')));
    render(<AdminPlayersView />);
    act(() => vi.advanceTimersByTime(0));
    await flush();
    list.mockRejectedValueOnce('down');
    act(() => vi.advanceTimersByTime(30_000));
    await flush();
    expect(toasts).toStrictEqual([['error', 'Не удалось загрузить игроков.']]);
    expect(screen.getByText('Steve')).toBeTruthy();
  });

  it('orders an empty list and unknown activities last', () => {
    expect(orderPlayers([])).toStrictEqual([]);
    expect(orderPlayers([p('X', { activity: null }), p('Y', { activity: 'in_game' })]).map((x) => x.nickname)).toStrictEqual(['Y', 'X']);
  });
});

describe('a player row', () => {
  it.each([
    { who: 'a nickname player', player: p('Steve'), reset: true },
    { who: 'an administrator', player: p('Boss', { role: 'admin' }), reset: false },
    { who: 'a Microsoft player', player: p('Notch', { accountType: 'microsoft' }), reset: false },
  ])('$who: reset button $reset', ({ player, reset }) => {
    render(<PlayerRow player={player} onCopy={() => undefined} onReset={() => undefined} />);
    expect(screen.queryByRole('button', { name: 'Сбросить пароль' }) !== null).toBe(reset);
  });

  it('badges for administrators, invisible and Microsoft players', () => {
    render(<PlayerRow player={p('X', { role: 'admin', invisible: true, accountType: 'microsoft' })} onCopy={() => undefined} onReset={() => undefined} />);
    for (const badge of ['админ', 'невидимка', 'Microsoft']) expect(screen.getByText(badge)).toBeTruthy();
  });

  it('reset is armed for 4 seconds; the second click in time resets', () => {
    vi.useFakeTimers();
    const onReset = vi.fn();
    render(<PlayerRow player={p('Steve')} onCopy={() => undefined} onReset={onReset} />);
    fireEvent.click(screen.getByRole('button', { name: 'Сбросить пароль' }));
    expect(screen.getByRole('button', { name: 'Точно сбросить?' }).title).toBe('Игрок задаст новый пароль при следующем входе');
    act(() => vi.advanceTimersByTime(4_000));
    fireEvent.click(screen.getByRole('button', { name: 'Сбросить пароль' }));
    expect(onReset).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Точно сбросить?' }));
    expect(onReset).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: 'Сбросить пароль' })).toBeTruthy();
  });

  it.each([
    { accent: '#a1b2c3', swatch: 'rgb(161, 178, 195)', text: '#a1b2c3' },
    { accent: 'url(https://x)', swatch: null, text: 'url(https://x)' },
    { accent: '#a1b2c3; background: url(https://x)', swatch: null, text: '#a1b2c3; background: url(https://x)' },
    { accent: 'red', swatch: null, text: 'red' },
    { accent: undefined, swatch: null, text: 'цвет не задан' },
  ])('colour $accent', ({ accent, swatch, text }) => {
    const onCopy = vi.fn();
    const { container } = render(<PlayerRow player={p('Steve', { accentColor: accent })} onCopy={onCopy} onReset={() => undefined} />);
    expect(screen.getByText(text)).toBeTruthy();
    const painted = [...container.querySelectorAll<HTMLElement>('.swatch-btn *')].filter((el) => el.style.background !== '');
    expect(painted.map((el) => el.style.background)).toStrictEqual(swatch ? [swatch] : []);
    const styles = [...container.querySelectorAll('[style]')].map((el) => el.getAttribute('style'));
    expect(styles.filter((style) => style?.includes('url('))).toStrictEqual([]);
    if (accent) {
      fireEvent.click(screen.getByRole('button', { name: new RegExp(text.replace(/[()]/g, '\\$&')) }));
      expect(onCopy).toHaveBeenCalledWith(accent);
    }
  });

  it.each([
    ['#A1b2C3', '#A1b2C3'],
    ['#a1b2c', null],
    ['#a1b2c3 ', null],
    [' #a1b2c3', null],
    [null, null],
  ])('safeColour(%j) = %j', (text, want) => expect(safeColour(text)).toBe(want));
});

describe('copying a colour and resetting a password', () => {
  it('copies to the clipboard, resets with a toast each', async () => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    vi.spyOn(backend, 'listAllPlayers').mockResolvedValue(answer(p('Steve', { accentColor: '#a1b2c3' })));
    const reset = vi.spyOn(backend, 'resetPlayerPassword').mockResolvedValue(null);
    render(<AdminPlayersView />);
    await loaded();
    fireEvent.click(screen.getByRole('button', { name: /#a1b2c3/ }));
    await flush();
    expect(writeText).toHaveBeenCalledWith('#a1b2c3');
    fireEvent.click(screen.getByRole('button', { name: 'Сбросить пароль' }));
    fireEvent.click(screen.getByRole('button', { name: 'Точно сбросить?' }));
    await flush();
    expect(reset).toHaveBeenCalledWith('id-Steve');
    expect(toasts).toStrictEqual([
      ['success', 'Цвет #a1b2c3 скопирован.'],
      ['success', 'Пароль Steve сброшен: новый он задаст при следующем входе.'],
    ]);

    writeText.mockRejectedValue(new Error('denied'));
    reset.mockRejectedValue('down');
    fireEvent.click(screen.getByRole('button', { name: /#a1b2c3/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Сбросить пароль' }));
    fireEvent.click(screen.getByRole('button', { name: 'Точно сбросить?' }));
    await flush();
    expect(toasts.slice(2)).toStrictEqual([
      ['error', 'Не удалось скопировать цвет.'],
      ['error', 'Не удалось сбросить пароль.'],
    ]);
  });
});

describe('the launch lock panel', () => {
  it('is not shown when its load fails', async () => {
    const { container } = render(<LaunchLockPanel />);
    await flush();
    expect(container.innerHTML).toBe('');
  });

  it('while unlocked no save button whatever is typed; the text goes with the next switch to locked', async () => {
    vi.mocked(backend.getLaunchLock).mockResolvedValue({ locked: false, message: 'Старое' });
    const set = vi.spyOn(backend, 'setLaunchLock').mockResolvedValue({ locked: true, message: 'Техработы до 18:00' });
    render(<LaunchLockPanel />);
    await flush();
    fireEvent.change(screen.getByPlaceholderText('Что увидят игроки при нажатии «Играть»'), { target: { value: 'Техработы до 18:00' } });
    expect(screen.queryByRole('button', { name: 'Сохранить текст' })).toBeNull();
    expect(screen.getByText('Включите, чтобы игроки не могли запустить Minecraft (например, на время техработ).')).toBeTruthy();
    fireEvent.click(screen.getByRole('switch'));
    await flush();
    expect(set).toHaveBeenCalledWith(true, 'Техработы до 18:00');
    expect(toasts).toStrictEqual([['info', 'Запуск игры закрыт для игроков.']]);
    expect(screen.getByRole('switch').getAttribute('aria-checked')).toBe('true');
    expect(screen.getByText('Игроки не могут запустить Minecraft из лаунчера. Админы могут.')).toBeTruthy();
  });

  it('while locked, spaces around the stored text show no button; a changed letter does', async () => {
    vi.mocked(backend.getLaunchLock).mockResolvedValue({ locked: true, message: 'Техработы' });
    const set = vi.spyOn(backend, 'setLaunchLock').mockResolvedValue({ locked: true, message: 'Техработа' });
    render(<LaunchLockPanel />);
    await flush();
    const field = screen.getByPlaceholderText('Что увидят игроки при нажатии «Играть»') as HTMLInputElement;
    expect(field.maxLength).toBe(300);
    fireEvent.change(field, { target: { value: '  Техработы ' } });
    expect(screen.queryByRole('button', { name: 'Сохранить текст' })).toBeNull();
    fireEvent.change(field, { target: { value: 'Техработа' } });
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить текст' }));
    await flush();
    expect(set).toHaveBeenCalledWith(true, 'Техработа');
    expect(screen.queryByRole('button', { name: 'Сохранить текст' })).toBeNull();

    set.mockResolvedValue({ locked: false, message: 'Техработа' });
    fireEvent.click(screen.getByRole('switch'));
    await flush();
    set.mockRejectedValue('down');
    fireEvent.click(screen.getByRole('switch'));
    await flush();
    expect(toasts.slice(1)).toStrictEqual([
      ['success', 'Запуск игры снова открыт.'],
      ['error', 'Не удалось сохранить.'],
    ]);
  });
});
