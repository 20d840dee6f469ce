import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiRequestError, backend } from '../../src/core/backend';
import type { FriendRec, User } from '../../src/core/records';
import { accountTypeText, FriendsScreen } from '../../src/screens/friends/FriendsScreen';
import { heldRows, type ShownRow } from '../../src/screens/friends/heldRows';
import { useLauncherStore } from '../../src/store';
import { initialState } from '../../src/store/state';
import { FakeNative } from '../fake/native';

const flush = () => act(async () => {});

const player: User = { id: 'u1', nickname: 'Steve', accountType: 'offline', offlineUuid: 'x' };
const rec = (id: string, nickname: string, over: Partial<FriendRec['user']> = {}): FriendRec => ({
  id,
  user: { nickname, online: false, accountType: 'offline', ...over },
});

let toasts: [string, string][];
const actions = {
  loadFriends: vi.fn(async () => undefined),
  sendHeartbeat: vi.fn(async () => undefined),
  sendFriendRequest: vi.fn(async (_nick: string) => undefined),
  respondFriendRequest: vi.fn(async (_id: string, _accept: boolean) => undefined),
  removeFriend: vi.fn(async (_id: string) => undefined),
};

function setVisibility(state: 'visible' | 'hidden') {
  Object.defineProperty(document, 'visibilityState', { value: state, configurable: true });
  document.dispatchEvent(new Event('visibilitychange'));
}

beforeEach(() => {
  window.__ZL__ = new FakeNative();
  toasts = [];
  for (const fn of Object.values(actions)) fn.mockReset().mockResolvedValue(undefined);
  Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
  useLauncherStore.setState({
    ...initialState(),
    auth: { ...initialState().auth, status: 'authenticated', user: player },
    ...actions,
    toast: (kind, message) => void toasts.push([kind, message]),
  });
});
afterEach(() => vi.useRealTimers());

const lists = (over: Partial<ReturnType<typeof initialState>['friends']>) =>
  useLauncherStore.setState({ friends: { friends: [], incoming: [], outgoing: [], loading: false, ...over } });

describe('the friends screen', () => {
  it.each([
    ['microsoft', 'Microsoft'],
    ['offline', 'Оффлайн-аккаунт'],
    [undefined, 'Оффлайн-аккаунт'],
  ])('account type %s reads %s', (type, text) => expect(accountTypeText(type)).toBe(text));

  it.each([
    { typed: '', error: 'Введите ник игрока.', sent: null },
    { typed: '   ', error: 'Введите ник игрока.', sent: null },
    { typed: 'ab', error: 'Недопустимый ник — только латиница, цифры и «_».', sent: null },
    { typed: 'Big-Boss', error: 'Недопустимый ник — только латиница, цифры и «_».', sent: null },
    { typed: '  Alex_2 ', error: null, sent: 'Alex_2' },
  ])('the add form with "$typed"', async ({ typed, error, sent }) => {
    render(<FriendsScreen />);
    const field = screen.getByPlaceholderText('Ник игрока') as HTMLInputElement;
    expect(field.maxLength).toBe(16);
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await flush();
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(error);
    expect(actions.sendFriendRequest.mock.calls).toStrictEqual(sent ? [[sent]] : []);
    if (sent) {
      expect(field.value).toBe('');
      expect(toasts).toStrictEqual([['success', `Заявка отправлена: ${sent}.`]]);
    } else {
      // Typing again clears the shown error.
      fireEvent.change(field, { target: { value: `${typed}x` } });
      expect(screen.queryByRole('alert')).toBeNull();
    }
  });

  it('a refused request keeps the text and shows the reason under the field', async () => {
    actions.sendFriendRequest.mockRejectedValue(new ApiRequestError(404, 'user_not_found', 'Игрок не найден.'));
    render(<FriendsScreen />);
    fireEvent.change(screen.getByPlaceholderText('Ник игрока'), { target: { value: 'Nobody' } });
    fireEvent.click(screen.getByRole('button', { name: 'Добавить' }));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Игрок не найден.');
    expect((screen.getByPlaceholderText('Ник игрока') as HTMLInputElement).value).toBe('Nobody');
    expect(toasts).toStrictEqual([]);
  });

  it('one incoming request and nothing else: the add panel and "Заявки" with 1', () => {
    lists({ incoming: [rec('r1', 'Kira', { accountType: 'microsoft' })] });
    render(<FriendsScreen />);
    const section = screen.getByRole('region', { name: 'Заявки' });
    expect(within(section).getByText('1')).toBeTruthy();
    expect(within(section).getByText('Microsoft')).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'Друзья' })).toBeNull();
    expect(screen.queryByRole('region', { name: 'Отправленные' })).toBeNull();
    expect(screen.queryByText(/Пока пусто/)).toBeNull();
  });

  it('two quick clicks on "Принять" send one request; the row is busy until it ends', async () => {
    let finish!: () => void;
    actions.respondFriendRequest.mockReturnValue(new Promise<undefined>((r) => (finish = () => r(undefined))));
    lists({ incoming: [rec('r1', 'Kira')] });
    render(<FriendsScreen />);
    const accept = screen.getByRole('button', { name: 'Принять' }) as HTMLButtonElement;
    fireEvent.click(accept);
    fireEvent.click(accept);
    expect(actions.respondFriendRequest.mock.calls).toStrictEqual([['r1', true]]);
    expect(accept.disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Отклонить' }) as HTMLButtonElement).disabled).toBe(true);
    finish();
    await flush();
    expect(toasts).toStrictEqual([['success', 'Заявка принята.']]);
    expect(accept.disabled).toBe(false);
  });

  it.each([
    { section: 'friends', button: 'Удалить из друзей', fallback: 'Не удалось удалить из друзей.' },
    { section: 'outgoing', button: 'Отменить заявку', fallback: 'Не удалось отменить заявку.' },
    { section: 'incoming', button: 'Отклонить', fallback: 'Не удалось отклонить заявку.' },
  ])('"$button" that fails without a reason says "$fallback"', async ({ section, button, fallback }) => {
    actions.removeFriend.mockRejectedValue('down');
    actions.respondFriendRequest.mockRejectedValue('down');
    lists({ [section]: [rec('x', 'Alex')] });
    render(<FriendsScreen />);
    fireEvent.click(screen.getByRole('button', { name: button }));
    await flush();
    expect(toasts).toStrictEqual([['error', fallback]]);
  });

  it('friends show presence; an offline one shows when it was last seen', () => {
    lists({
      friends: [rec('f1', 'Alex', { online: true, activity: 'on_zarvo' }), rec('f2', 'Old', { lastSeenAt: 'not a date' })],
    });
    render(<FriendsScreen />);
    expect(screen.getByText('На сервере Zarvo')).toBeTruthy();
    expect(screen.getByText('не в сети')).toBeTruthy();
  });

  it('loads and reports presence on show, polls every 30 s while visible, never with two timers', async () => {
    vi.useFakeTimers();
    const view = render(<FriendsScreen />);
    expect(actions.loadFriends).toHaveBeenCalledTimes(1);
    expect(actions.sendHeartbeat).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(30_000));
    expect(actions.loadFriends).toHaveBeenCalledTimes(2);

    act(() => setVisibility('hidden'));
    act(() => vi.advanceTimersByTime(90_000));
    expect(actions.loadFriends).toHaveBeenCalledTimes(2);

    act(() => setVisibility('visible'));
    expect(actions.loadFriends).toHaveBeenCalledTimes(3);
    act(() => setVisibility('visible'));
    act(() => vi.advanceTimersByTime(30_000));
    expect(actions.loadFriends).toHaveBeenCalledTimes(5);

    view.unmount();
    act(() => vi.advanceTimersByTime(120_000));
    act(() => setVisibility('visible'));
    expect(actions.loadFriends).toHaveBeenCalledTimes(5);
    expect(actions.sendHeartbeat).toHaveBeenCalledTimes(1);
  });

  it('a page hidden from the start loads once and starts no timer until it is shown', () => {
    vi.useFakeTimers();
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    render(<FriendsScreen />);
    act(() => vi.advanceTimersByTime(60_000));
    expect(actions.loadFriends).toHaveBeenCalledTimes(1);
  });

  it('only administrators get the tab switch; "Все игроки" shows the players view', async () => {
    vi.spyOn(backend, 'listAllPlayers').mockResolvedValue({ players: [], total: 0, online: 0 });
    vi.spyOn(backend, 'getLaunchLock').mockResolvedValue({ locked: false, message: '' });
    const view = render(<FriendsScreen />);
    expect(screen.queryByRole('button', { name: 'Все игроки' })).toBeNull();
    view.unmount();

    useLauncherStore.setState({ auth: { ...useLauncherStore.getState().auth, user: { ...player, role: 'admin' } } });
    render(<FriendsScreen />);
    fireEvent.click(screen.getByRole('button', { name: 'Все игроки' }));
    await flush();
    expect(screen.getByText('Видно только администраторам. Невидимки показаны с реальным статусом.')).toBeTruthy();
    expect(screen.queryByPlaceholderText('Ник игрока')).toBeNull();
    expect(screen.getByText('Игроков пока нет.')).toBeTruthy();
  });

  it('"Обновить" loads at any time', () => {
    render(<FriendsScreen />);
    fireEvent.click(screen.getByRole('button', { name: 'Обновить список друзей' }));
    expect(actions.loadFriends).toHaveBeenCalledTimes(2);
  });
});

describe('rows under the pointer', () => {
  const names = (region: string) =>
    [...screen.getByRole('region', { name: region }).querySelectorAll('.community-name')].map((e) => e.textContent);

  it('a poll that brings rows while they are held puts them after the held ones', async () => {
    lists({ friends: [rec('f1', 'Bob'), rec('f2', 'Dan')] });
    render(<FriendsScreen />);
    fireEvent.pointerEnter(screen.getByRole('region', { name: 'Друзья' }).parentElement!);
    act(() => lists({ friends: [rec('f3', 'Carl'), rec('f1', 'Bob'), rec('f4', 'Eve'), rec('f2', 'Dan')] }));
    expect(names('Друзья')).toStrictEqual(['Bob', 'Dan', 'Carl', 'Eve']);
    fireEvent.pointerLeave(screen.getByRole('region', { name: 'Друзья' }).parentElement!);
    expect(names('Друзья')).toStrictEqual(['Carl', 'Bob', 'Eve', 'Dan']);
  });

  it('a request that arrives above the held friends waits until the pointer leaves', async () => {
    lists({ friends: [rec('f1', 'Bob')], outgoing: [rec('o1', 'Kira')] });
    render(<FriendsScreen />);
    const region = screen.getByRole('region', { name: 'Друзья' }).parentElement!;
    fireEvent.pointerEnter(region);
    act(() => lists({ incoming: [rec('r1', 'Alex')], friends: [rec('f1', 'Bob'), rec('f2', 'Dan')], outgoing: [rec('o1', 'Kira'), rec('o2', 'Lena')] }));
    expect(screen.queryByRole('region', { name: 'Заявки' })).toBeNull();
    expect([names('Друзья'), names('Отправленные')]).toStrictEqual([['Bob'], ['Kira', 'Lena']]);
    fireEvent.pointerLeave(region);
    expect([names('Заявки'), names('Друзья')]).toStrictEqual([['Alex'], ['Bob', 'Dan']]);
  });

  it('the keyboard holds the rows too, and leaving the lists by keyboard lets them go', async () => {
    const alex = rec('r1', 'Alex');
    lists({ incoming: [alex], friends: [rec('f1', 'Bob')] });
    actions.respondFriendRequest.mockImplementation(async () => {
      lists({ incoming: [], friends: [rec('f1', 'Bob'), alex] });
      return undefined;
    });
    render(<FriendsScreen />);
    const accept = screen.getByRole('button', { name: 'Принять' });
    act(() => accept.focus());
    fireEvent.click(accept);
    await flush();
    expect(document.querySelector('[data-gone-row]')).not.toBeNull();
    act(() => screen.getByPlaceholderText('Ник игрока').focus());
    expect(document.querySelector('[data-gone-row]')).toBeNull();
    expect(screen.queryByRole('region', { name: 'Заявки' })).toBeNull();
  });

  const row = (id: string) => ({ id });
  const shown = (...entries: [string, boolean][]): ShownRow<{ id: string }>[] => entries.map(([id, gone]) => ({ row: row(id), gone }));
  it.each([
    { case: 'not holding: exactly the list', before: shown(['a', false], ['b', false]), list: ['b'], holding: false, after: shown(['b', false]) },
    { case: 'a row that left keeps its slot', before: shown(['a', false], ['b', false], ['c', false]), list: ['a', 'c'], holding: true, after: shown(['a', false], ['b', true], ['c', false]) },
    { case: 'a new row comes after the held ones', before: shown(['a', false], ['c', false]), list: ['a', 'b', 'c'], holding: true, after: shown(['a', false], ['c', false], ['b', false]) },
    { case: 'a new first row comes after them too', before: shown(['b', true], ['c', false]), list: ['a', 'c'], holding: true, after: shown(['b', true], ['c', false], ['a', false]) },
    { case: 'a section with rows below it keeps its arrivals back', before: shown(['a', false]), list: ['b', 'a'], holding: true, admitNew: false, after: shown(['a', false]) },
    { case: 'a row that comes back is live again', before: shown(['a', true], ['b', false]), list: ['a', 'b'], holding: true, after: shown(['a', false], ['b', false]) },
  ] as { case: string; before: ShownRow<{ id: string }>[]; list: string[]; holding: boolean; admitNew?: boolean; after: ShownRow<{ id: string }>[] }[])('$case', ({ before, list, holding, admitNew, after }) => {
    expect(heldRows(before, list.map(row), holding, admitNew)).toStrictEqual(after);
  });

  it('after accepting, no friend row slides under the pointer until it leaves the lists', async () => {
    const alex = rec('r1', 'Alex');
    const bob = rec('f1', 'Bob', { online: true });
    lists({ incoming: [alex], friends: [bob] });
    actions.respondFriendRequest.mockImplementation(async () => {
      lists({ incoming: [], friends: [alex, bob] });
      return undefined;
    });
    render(<FriendsScreen />);
    const area = screen.getByRole('region', { name: 'Заявки' }).parentElement!;
    fireEvent.pointerEnter(area);
    fireEvent.click(screen.getByRole('button', { name: 'Принять' }));
    await flush();
    // The accepted row's slot is still there, empty and out of reach; the friends come after it.
    const slot = area.querySelector('[data-gone-row]') as HTMLElement;
    expect(slot.style.visibility).toBe('hidden');
    const friends = screen.getByRole('region', { name: 'Друзья' });
    expect(slot.compareDocumentPosition(friends) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(within(friends).getAllByRole('button', { name: 'Удалить из друзей' })).toHaveLength(2);
    expect(screen.queryByRole('button', { name: 'Принять' })).toBeNull();
    // The emptied section holds its room unseen: no "0" beside the slot, no empty-list text.
    expect((screen.getByText('0').closest('[aria-hidden]') as HTMLElement).style.visibility).toBe('hidden');
    expect(screen.queryByText(/Пока пусто/)).toBeNull();

    fireEvent.pointerLeave(area);
    expect(document.querySelector('[data-gone-row]')).toBeNull();
    expect(screen.queryByRole('region', { name: 'Заявки' })).toBeNull();
  });
});
