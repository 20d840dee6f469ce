import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { AppRoot } from '../../src/app/AppRoot';
import { NavigationRail } from '../../src/app/NavigationRail';
import { errorReport, ScreenBoundary } from '../../src/app/ScreenBoundary';
import { screenTable } from '../../src/app/screens';
import { mount } from '../../src/app/mount';
import { ToastViewport } from '../../src/app/ToastViewport';
import { UpdateOverlay, updateView } from '../../src/app/UpdateOverlay';
import type { UpdateProgress } from '../../src/core/nativeTypes';
import { useLauncherStore } from '../../src/store';
import { initialState } from '../../src/store/state';
import { FakeNative } from '../fake/native';
import { defaultSettings } from '../fake/settings';

beforeEach(() => {
  window.__ZL__ = new FakeNative();
  useLauncherStore.setState(initialState());
});

const update = (over: Partial<UpdateProgress>): UpdateProgress => ({
  phase: 'downloading',
  version: '1.0.29',
  downloadedBytes: 0,
  totalBytes: 0,
  ...over,
});

describe('the update overlay', () => {
  it.each([
    { given: { totalBytes: 0 }, want: { title: 'Скачивается обновление', progress: 'indeterminate', line: 'Подготовка…' } },
    {
      given: { downloadedBytes: 500_000, totalBytes: 2_000_000 },
      want: { title: 'Скачивается обновление', progress: 25, line: '488.3 KB из 1.9 MB' },
    },
    { given: { phase: 'installing' as const }, want: { title: 'Устанавливается обновление', progress: 'indeterminate', line: 'Лаунчер сейчас перезапустится…' } },
    { given: { phase: 'done' as const }, want: { title: 'Обновление загружено', progress: 100, line: 'Установится при следующем запуске.' } },
    { given: { phase: 'error' as const }, want: { title: 'Обновление не установлено', progress: null, line: 'Обновимся позже.' } },
    { given: { phase: 'error' as const, message: 'Подпись не сошлась.' }, want: { title: 'Обновление не установлено', progress: null, line: 'Подпись не сошлась.' } },
  ])('$given', ({ given, want }) => {
    expect(updateView(update(given))).toStrictEqual(want);
  });

  it('draws 25 % for a quarter, and no bar for an error', () => {
    useLauncherStore.setState({ launcherUpdate: update({ downloadedBytes: 500_000, totalBytes: 2_000_000 }) });
    const { rerender } = render(<UpdateOverlay />);
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('25');
    expect(screen.getByText('25%')).toBeTruthy();
    act(() => useLauncherStore.setState({ launcherUpdate: update({ phase: 'error' }) }));
    rerender(<UpdateOverlay />);
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(screen.getByText('Обновимся позже.')).toBeTruthy();
  });
});

describe('the navigation rail', () => {
  it('marks the shown screen, dots new news and counts incoming requests', () => {
    const request = { id: 'r', user: { nickname: 'Alex', online: false } };
    useLauncherStore.setState({
      ui: { screen: 'friends', toast: null },
      news: {
        items: [
          { id: 'n1', title: 'Старое', body: '', createdAt: '2026-01-01T00:00:00Z' },
          { id: 'n2', title: 'Новое', body: '', createdAt: '2026-03-01T00:00:00Z' },
        ] as never,
        loading: false,
        loaded: true,
        seenAt: Date.parse('2026-02-01T00:00:00Z'),
      },
      friends: { friends: [], incoming: [request, request, request] as never, outgoing: [], loading: false },
    });
    const { container } = render(<NavigationRail />);
    expect(screen.getByRole('navigation', { name: 'Разделы лаунчера' })).toBeTruthy();
    const current = screen.getByRole('button', { current: 'page' });
    expect(current.textContent).toBe('3Друзья');
    expect(screen.getByRole('img', { name: 'Есть новые новости' })).toBeTruthy();
    expect((container.querySelector('.rail__pill') as HTMLElement).style.transform).toBe('translateY(248px)');

    act(() => useLauncherStore.setState({ news: { ...useLauncherStore.getState().news, seenAt: Date.parse('2026-03-01T00:00:00Z') } }));
    expect(screen.queryByRole('img', { name: 'Есть новые новости' })).toBeNull();
  });
});

describe('the toast viewport', () => {
  it('keeps the element for the same kind and text, and replaces it for a new one', () => {
    useLauncherStore.setState({ ui: { screen: 'home', toast: { kind: 'info', message: 'Привет' } } });
    render(<ToastViewport />);
    const first = screen.getByRole('status');
    expect(first.className).toBe('toast toast--info');

    act(() => useLauncherStore.setState({ ui: { screen: 'home', toast: { kind: 'info', message: 'Привет' } } }));
    expect(screen.getByRole('status')).toBe(first);

    act(() => useLauncherStore.setState({ ui: { screen: 'home', toast: { kind: 'error', message: 'Ошибка' } } }));
    expect(screen.getAllByRole('status').some((el) => el.className === 'toast toast--error')).toBe(true);
  });
});

describe('mounting', () => {
  it('needs a #root element', () => {
    const doc = document.implementation.createHTMLDocument('empty');
    expect(() => mount(doc)).toThrow('Root element #root not found');
  });
});

describe('the screen boundary', () => {
  const withStack = (stack: string) => Object.assign(new Error('bad answer'), { stack });
  it.each([
    ['a thrown text', 'bad answer', 'bad answer'],
    ['a stack that begins with the message', withStack('Error: bad answer\n    at render (x.js:1:2)'), 'Error: bad answer\n    at render (x.js:1:2)'],
    ['a stack without the message', withStack('render@zl://localhost/x.js:1:2'), 'Error: bad answer\nrender@zl://localhost/x.js:1:2'],
    ['no stack', withStack(''), 'Error: bad answer'],
  ])('reports %s with its message', (_label, error, report) => {
    expect(errorReport(error)).toBe(report);
  });

  function Fragile({ broken }: { broken: { current: boolean } }) {
    if (broken.current) throw new Error('bad answer');
    return <h1>Drawn</h1>;
  }

  it('shows the card in place of a screen that throws, logs once, and mounts it afresh on "Показать снова"', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const broken = { current: true };
    render(
      <div>
        <button type="button">outside</button>
        <ScreenBoundary screen="home">
          <Fragile broken={broken} />
        </ScreenBoundary>
      </div>,
    );
    expect(screen.getByRole('alert').textContent).toContain('Этот раздел не удалось показать.');
    expect(screen.getByText('outside')).toBeTruthy();
    const ours = logged.mock.calls.filter(([m]) => typeof m === 'string' && m.includes('screen "home" failed to draw'));
    expect(ours).toHaveLength(1);
    expect(String(ours[0]![0])).toContain('bad answer');

    broken.current = false;
    fireEvent.click(screen.getByRole('button', { name: 'Показать снова' }));
    expect(screen.getByRole('heading').textContent).toBe('Drawn');
    expect(screen.queryByRole('alert')).toBeNull();
    logged.mockRestore();
  });

  it('keeps the title bar and the rail when the shown screen throws, and other screens open', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const real = screenTable.home;
    screenTable.home = () => {
      throw new Error('bad answer');
    };
    try {
      const { container } = render(<AppRoot />);
      act(() => useLauncherStore.setState({ settings: defaultSettings('/home/p'), ui: { screen: 'home', toast: null } }));
      expect(container.querySelector('[data-screen-failed="home"]')).not.toBeNull();
      expect(container.querySelector('.rail')).not.toBeNull();
      expect(container.querySelector('.titlebar')).not.toBeNull();
      act(() => useLauncherStore.setState({ ui: { screen: 'news', toast: null } }));
      await waitFor(() => expect(container.querySelector('[data-screen="news"] [data-screen-failed]')).toBeNull());
      await waitFor(() => expect(container.querySelector('[data-screen="home"]')).toBeNull());
    } finally {
      screenTable.home = real;
      logged.mockRestore();
    }
  });
});

describe('AppRoot', () => {
  it('shows the Halloween layers and the default accent before the settings load, no rail on sign-in', async () => {
    const { container } = render(<AppRoot />);
    expect(container.querySelectorAll('.halloween')).toHaveLength(2);
    expect(container.querySelector('.rail')).toBeNull();
    const root = document.documentElement;
    expect(root.style.getPropertyValue('--accent-from')).toBe('#7c3bed');
    expect(root.getAttribute('data-style')).toBe('glass');

    act(() =>
      useLauncherStore.setState({
        settings: { ...defaultSettings('/home/p'), halloween: false, uiStyle: 'pixel', accentHue: 120, accentSat: 50 },
        ui: { screen: 'home', toast: null },
      }),
    );
    expect(container.querySelector('.halloween')).toBeNull();
    expect(container.querySelector('.rail')).not.toBeNull();
    expect(root.getAttribute('data-style')).toBe('pixel');
    expect(root.style.getPropertyValue('--accent-logo-rotate')).toBe('-99deg');
  });
});
