import { act, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../src/core/backend';
import type { LaunchStatus, Stats } from '../../src/core/nativeTypes';
import type { FriendRec } from '../../src/core/records';
import { HomeScreen } from '../../src/screens/home/HomeScreen';
import { linesText, onlineFriends, playCaption, playTimeSubline, requestsBadge } from '../../src/screens/home/homeText';
import { useLauncherStore } from '../../src/store';
import { initialState } from '../../src/store/state';
import { FakeNative } from '../fake/native';

const quiet = async () => undefined;

beforeEach(() => {
  window.__ZL__ = new FakeNative();
  useLauncherStore.setState({
    ...initialState(),
    refreshServerStatus: quiet,
    loadNews: quiet,
    loadFriends: quiet,
    ui: { screen: 'home', toast: null },
  });
});

afterEach(() => vi.useRealTimers());

const friend = (nickname: string, over: Partial<FriendRec['user']> = {}): FriendRec => ({
  id: nickname,
  user: { nickname, online: true, ...over },
});

describe('the PLAY caption', () => {
  const server = { isServer: true, name: 'Сервер Zarvo' };
  it.each([
    { facts: { running: true, lockMessage: 'Техработы', isAdmin: false, build: server }, want: 'Downloading' },
    { facts: { running: false, lockMessage: 'Техработы', isAdmin: false, build: server }, want: 'Техработы' },
    { facts: { running: false, lockMessage: 'Техработы', isAdmin: true, build: server }, want: 'Клиент обновится автоматически' },
    { facts: { running: false, lockMessage: '', isAdmin: false, build: server }, want: 'Клиент обновится автоматически' },
    { facts: { running: false, lockMessage: null, isAdmin: false, build: { isServer: false, name: 'Шейдеры' } }, want: 'Zarvo + Шейдеры' },
    { facts: { running: false, lockMessage: null, isAdmin: false, build: server }, want: 'Клиент обновится автоматически' },
  ])('$want', ({ facts, want }) => {
    expect(playCaption({ ...facts, runningLabel: 'Downloading' })).toBe(want);
  });
});

describe('small texts', () => {
  it.each([
    [1, '+1 заявка'],
    [3, '+3 заявки'],
    [5, '+5 заявок'],
    [21, '+21 заявок'],
  ])('%i requests: %s', (n, text) => expect(requestsBadge(n)).toBe(text));

  it.each([
    { running: true, elapsed: 75, sessions: 3, want: 'Сейчас в игре · 1:15' },
    { running: false, elapsed: 0, sessions: 1, want: '1 сессия' },
    { running: false, elapsed: 0, sessions: 3, want: '3 сессии' },
    { running: false, elapsed: 0, sessions: 11, want: '11 сессий' },
    { running: false, elapsed: 0, sessions: 0, want: 'Ещё не играли' },
  ])('$want', ({ running, elapsed, sessions, want }) => expect(playTimeSubline(running, elapsed, sessions)).toBe(want));

  it('counts console lines without a plural', () => {
    expect(linesText(1)).toBe('1 строк');
  });

  it('sorts online friends by presence before nickname and drops offline ones', () => {
    const list = [
      friend('Aaron', { activity: 'in_menu' }),
      friend('Zed', { activity: 'in_game' }),
      friend('Off', { online: false }),
      friend('Bea', { activity: 'on_zarvo' }),
      friend('Amy'),
    ];
    expect(onlineFriends(list).map((entry) => entry.friend.user.nickname)).toStrictEqual(['Bea', 'Zed', 'Aaron', 'Amy']);
  });
});

describe('HomeScreen', () => {
  it('with no stats and no game: "0 мин", "Ещё не играли", and the news and shop cards', () => {
    render(<HomeScreen />);
    expect(screen.getByText('0 мин')).toBeTruthy();
    expect(screen.getByText('Ещё не играли')).toBeTruthy();
    expect(screen.getByText('Игрок')).toBeTruthy();
    expect(screen.getByText('Пока новостей нет.')).toBeTruthy();
    expect(screen.getByText('Крылья, ушки и дракончик Энда')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'ИГРАТЬ' })).toBeTruthy();
  });

  it('seven online friends show six rows and a link to the rest; offline ones never', () => {
    const friends = ['A1', 'A2', 'A3', 'A4', 'A5', 'A6', 'A7'].map((n) => friend(n)).concat([friend('Gone', { online: false })]);
    useLauncherStore.setState({
      friends: { friends, incoming: [friend('R1'), friend('R2'), friend('R3')], outgoing: [], loading: false },
    });
    const { container } = render(<HomeScreen />);
    expect(container.querySelectorAll('[data-friend]')).toHaveLength(6);
    expect(screen.getByText('и ещё 1 — все друзья')).toBeTruthy();
    expect(screen.queryByText('Gone')).toBeNull();
    expect(screen.getByTitle('Входящие заявки в друзья').textContent).toBe('+3 заявки');
  });

  it('keeps PLAY disabled while a stopped PLAY has not ended', () => {
    useLauncherStore.setState({ playSettling: true, launch: { status: 'stopped', message: 'Остановлено.' } });
    render(<HomeScreen />);
    const button = screen.getByRole('button', { name: 'ИГРАТЬ' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    act(() => useLauncherStore.setState({ playSettling: false }));
    expect(button.disabled).toBe(false);
  });

  it('loads friends silently on show', () => {
    const loadFriends = vi.fn(quiet);
    useLauncherStore.setState({ loadFriends });
    render(<HomeScreen />);
    expect(loadFriends).toHaveBeenCalledWith({ silent: true });
  });

  it('keeps the console after a game while it holds lines; nicknames and lines are text', () => {
    useLauncherStore.setState({
      logs: [
        { id: 1, stream: 'stdout', line: '<b>loaded</b>' },
        { id: 2, stream: 'stderr', line: 'oops' },
      ],
      auth: { ...useLauncherStore.getState().auth, status: 'authenticated', user: { id: 'u', nickname: '<i>Steve</i>', accountType: 'microsoft', offlineUuid: 'x' } },
    });
    const { container } = render(<HomeScreen />);
    const consoleBody = container.querySelector('[data-console]') as HTMLElement;
    expect(within(consoleBody).getByText('<b>loaded</b>')).toBeTruthy();
    expect(screen.getByText('2 строк')).toBeTruthy();
    expect(screen.queryByText('Крылья, ушки и дракончик Энда')).toBeNull();
    expect(screen.getByText('<i>Steve</i>')).toBeTruthy();
    expect(screen.getByText('Лицензия Microsoft')).toBeTruthy();
    expect(container.querySelector('b, i')).toBeNull();
  });
});

describe('the launch lock on the PLAY caption', () => {
  const lockUser = (role?: string) => ({
    ...initialState().auth,
    status: 'authenticated' as const,
    user: { id: 'u', nickname: 'Steve', accountType: 'offline' as const, offlineUuid: 'x', role },
  });

  it('shows the lock message to players, polls every minute, skips while hidden and fails silently', async () => {
    vi.useFakeTimers();
    const lock = vi.spyOn(backend, 'getLaunchLock').mockResolvedValue({ locked: true, message: 'Техработы до 18:00' });
    useLauncherStore.setState({ auth: lockUser() });
    render(<HomeScreen />);
    await act(async () => undefined);
    expect(screen.getByRole('button', { name: 'ИГРАТЬ' }).textContent).toContain('Техработы до 18:00');
    expect(lock).toHaveBeenCalledTimes(1);

    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    await act(async () => vi.advanceTimersByTimeAsync(60_000));
    expect(lock).toHaveBeenCalledTimes(1);
    visibility.mockReturnValue('visible');
    lock.mockRejectedValue(new Error('down'));
    await act(async () => vi.advanceTimersByTimeAsync(60_000));
    expect(lock).toHaveBeenCalledTimes(2);
    expect(screen.getByRole('button', { name: 'ИГРАТЬ' }).textContent).toContain('Техработы до 18:00');
    expect(useLauncherStore.getState().ui.toast).toBeNull();
  });

  it('administrators keep the usual caption', async () => {
    vi.spyOn(backend, 'getLaunchLock').mockResolvedValue({ locked: true, message: 'Техработы' });
    useLauncherStore.setState({ auth: lockUser('admin') });
    render(<HomeScreen />);
    await act(async () => undefined);
    expect(screen.getByRole('button', { name: 'ИГРАТЬ' }).textContent).toContain('Клиент обновится автоматически');
  });
});

describe('the play-time card', () => {
  // A store of its own, so that the native side's launch events reach it as they would the page's.
  let native: FakeNative;
  let store: typeof useLauncherStore;
  /** The statistics reads on their way: each waits for the test to answer it. */
  let statsReads: Array<(stats: Stats | null) => void>;
  const card = () => {
    const total = document.querySelector('[data-play-time]')!;
    return [total.textContent, total.nextElementSibling!.textContent];
  };
  const pass = (ms: number) => act(() => vi.advanceTimersByTime(ms));
  /** Every total the card has shown, in order, however quickly one replaced another. */
  const recordTotals = () => {
    const total = document.querySelector('[data-play-time]')!;
    const watch = new MutationObserver(() => undefined);
    watch.observe(total, { subtree: true, characterData: true, characterDataOldValue: true, childList: true });
    return () => [...watch.takeRecords().flatMap((r) => (r.type === 'characterData' ? [r.oldValue] : [])), total.textContent];
  };
  /** Home on a fake clock over these statistics, its totals recorded from then on. */
  const showHome = async (stats: Stats | null) => {
    vi.resetModules();
    native = new FakeNative();
    window.__ZL__ = native;
    statsReads = [];
    // An answer of null is a read that failed.
    native.answer('get_stats', () => new Promise((answer) => statsReads.push(answer)).then((read) => read ?? Promise.reject('unreadable')));
    store = (await import('../../src/store')).useLauncherStore;
    const { HomeScreen: FreshHome } = await import('../../src/screens/home/HomeScreen');
    store.setState({ ...initialState(), refreshServerStatus: quiet, loadNews: quiet, loadFriends: quiet, ui: { screen: 'home', toast: null }, stats });
    store.getState().initEvents();
    vi.useFakeTimers();
    render(<FreshHome />);
    return recordTotals();
  };
  const launchState = (status: LaunchStatus) =>
    act(() => native.emit('launch://state', { status, message: null, exitCode: null }));
  /** PLAY pressed (it runs) and its launch at this phase. */
  const launchIs = async (status: LaunchStatus) => {
    act(() => store.setState({ running: true }));
    await launchState(status);
  };
  const pressStop = () => act(() => store.getState().stop());
  /** The exit watcher's end of the game, which asks for the statistics again. */
  const gameEnds = () => launchState('stopped');
  const statsAnswer = (stats: Stats | null) => act(async () => statsReads.shift()!(stats));
  const minutes = (text: string | null) => {
    const [, h = '0', m = '0'] = /^(?:(\d+) ч)? ?(?:(\d+) мин)?$/.exec(text ?? '') ?? [];
    return Number(h) * 60 + Number(m);
  };
  const neverDropped = (shown: (string | null)[]) => {
    const counted = shown.map(minutes);
    expect(counted).toStrictEqual([...counted].sort((a, b) => a - b));
  };

  it.each([
    {
      run: 'a first session',
      stored: null,
      checkSecs: 0,
      secs: 75,
      counted: { playTimeSecs: 75, sessions: 1, lastPlayed: 1 },
      shows: ['1 мин', '1 сессия'],
    },
    {
      run: 'a later session',
      stored: { playTimeSecs: 60, sessions: 1, lastPlayed: 1 },
      checkSecs: 0,
      secs: 70,
      counted: { playTimeSecs: 130, sessions: 2, lastPlayed: 2 },
      shows: ['2 мин', '2 сессии'],
    },
    {
      // The files checked and installed for two minutes first: no play time, and not counted.
      run: 'a session after a long installation',
      stored: { playTimeSecs: 60, sessions: 1, lastPlayed: 1 },
      checkSecs: 130,
      secs: 70,
      counted: { playTimeSecs: 130, sessions: 2, lastPlayed: 2 },
      shows: ['2 мин', '2 сессии'],
    },
  ])('after Стоп on $run the total holds until the statistics count the session, then counts it once', async ({ stored, checkSecs, secs, counted, shows }) => {
    const totals = await showHome(stored);
    await launchIs('installing');
    pass(checkSecs * 1000);
    await launchState('running');
    pass(secs * 1000);
    expect(card()[0]).toBe(shows[0]);

    // Стоп returns before the game's end arrives.
    await pressStop();
    expect(card()).toStrictEqual(shows);
    pass(5_000);
    // The game's end, while its session is still being written down.
    await gameEnds();
    expect(card()).toStrictEqual(shows);
    pass(30_000);
    expect(card()).toStrictEqual(shows);
    await statsAnswer(counted);
    expect(store.getState().endedSessions).toStrictEqual([]);
    pass(60_000);
    expect(card()).toStrictEqual(shows);
    neverDropped(totals());
  });

  it('statistics that could not be read keep the session counted, and the next game adds to it', async () => {
    const totals = await showHome({ playTimeSecs: 60, sessions: 1, lastPlayed: 1 });
    const play = async (secs: number) => {
      await launchIs('running');
      pass(secs * 1000);
      await pressStop();
      await gameEnds();
      await statsAnswer(null);
    };
    await play(70);
    // The statistics' reload failed: they stay as they were.
    expect(card()).toStrictEqual(['2 мин', '2 сессии']);
    await play(65);
    expect(card()).toStrictEqual(['3 мин', '3 сессии']);
    await launchState('stopped');
    await statsAnswer({ playTimeSecs: 195, sessions: 3, lastPlayed: 3 });
    expect(card()).toStrictEqual(['3 мин', '3 сессии']);
    neverDropped(totals());
  });

  it('a Стоп before the game started counts nothing, before it or after it', async () => {
    const totals = await showHome({ playTimeSecs: 60, sessions: 1, lastPlayed: 1 });
    await launchIs('preparing');
    pass(70_000);
    expect(card()).toStrictEqual(['1 мин', 'Сейчас в игре · 0:00']);
    await pressStop();
    expect(card()).toStrictEqual(['1 мин', '1 сессия']);
    expect(totals().map(minutes)).toStrictEqual([1]);
  });

  it('a game adopted at start-up and ended by Стоп leaves the card at the stored statistics', async () => {
    const totals = await showHome({ playTimeSecs: 60, sessions: 1, lastPlayed: 1 });
    native.gameRunning = true;
    await act(() => store.getState().syncGameState());
    pass(90_000);
    // Its clock shows, but its time is counted nowhere.
    expect(card()).toStrictEqual(['1 мин', 'Сейчас в игре · 1:30']);
    await pressStop();
    expect(card()).toStrictEqual(['1 мин', '1 сессия']);
    pass(600_000);
    expect(card()).toStrictEqual(['1 мин', '1 сессия']);
    // Nothing waits for its statistics: the next game's end counts that game alone.
    await launchIs('running');
    pass(65_000);
    await pressStop();
    await gameEnds();
    expect(card()).toStrictEqual(['2 мин', '2 сессии']);
    neverDropped(totals());
  });
});
