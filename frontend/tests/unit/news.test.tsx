import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { NewsFields, NewsItem, User } from '../../src/core/records';
import { formatNewsDate, NewsScreen } from '../../src/screens/news/NewsScreen';
import { useLauncherStore } from '../../src/store';
import { initialState } from '../../src/store/state';
import { FakeNative } from '../fake/native';

const flush = () => act(async () => {});

const admin: User = { id: 'a', nickname: 'Boss', accountType: 'offline', offlineUuid: 'x', role: 'admin' };
const item = (id: string, over: Partial<NewsItem> = {}): NewsItem => ({
  id,
  title: `Новость ${id}`,
  body: 'Текст',
  imageUrl: null,
  pinned: false,
  createdAt: '2026-03-01T10:05:00Z',
  updatedAt: '2026-03-01T10:05:00Z',
  ...over,
});

let toasts: [string, string][];
const actions = {
  loadNews: vi.fn(async () => undefined),
  markNewsSeen: vi.fn(),
  createNews: vi.fn(async (_f: NewsFields) => undefined),
  updateNews: vi.fn(async (_id: string, _f: NewsFields) => undefined),
  deleteNews: vi.fn(async (_id: string) => undefined),
};

function shown(items: NewsItem[], user: User | null = null, loaded = true) {
  useLauncherStore.setState({
    auth: { ...initialState().auth, status: 'authenticated', user },
    news: { items, loading: false, loaded, seenAt: 0 },
  });
  return render(<NewsScreen />);
}

beforeEach(() => {
  window.__ZL__ = new FakeNative();
  toasts = [];
  for (const fn of Object.values(actions)) fn.mockReset();
  useLauncherStore.setState({ ...initialState(), ...actions, toast: (kind, message) => void toasts.push([kind, message]) });
});

describe('news dates', () => {
  it('formats in the Russian long form; a text that does not parse gives nothing', () => {
    expect(formatNewsDate('2026-03-01T10:05:00')).toBe('1 марта 2026 г. в 10:05');
    expect(formatNewsDate('вчера')).toBe('');
    expect(formatNewsDate('')).toBe('');
  });
});

describe('the news screen', () => {
  it('loads once on show and marks the news seen whenever the loaded items change', () => {
    shown([item('1')]);
    expect(actions.loadNews).toHaveBeenCalledTimes(1);
    expect(actions.markNewsSeen).toHaveBeenCalledTimes(1);
    act(() => useLauncherStore.setState({ news: { ...useLauncherStore.getState().news, items: [item('2'), item('1')] } }));
    expect(actions.markNewsSeen).toHaveBeenCalledTimes(2);
    expect(actions.loadNews).toHaveBeenCalledTimes(1);
  });

  it('nothing is marked before the first load', () => {
    shown([], null, false);
    expect(actions.markNewsSeen).not.toHaveBeenCalled();
  });

  it('shows a body as typed: markup stays text, blank lines stay', () => {
    const { container } = shown([item('1', { body: '<b>x</b>\n\ny', title: '<i>t</i>' })]);
    expect(container.querySelector('b, i')).toBeNull();
    const body = screen.getByText((_, el) => el?.textContent === '<b>x</b>\n\ny' && el.classList.contains('plain-text'));
    expect(body.className).toContain('plain-text');
    expect(screen.getByText('<i>t</i>')).toBeTruthy();
  });

  it.each([
    { over: {}, meta: '1 марта 2026 г. в 10:05' },
    { over: { author: 'Boss' }, meta: '1 марта 2026 г. в 10:05 · Boss' },
    { over: { updatedAt: '2026-03-02T00:00:00Z', author: 'Boss' }, meta: '1 марта 2026 г. в 10:05 · Boss · изменено' },
    { over: { createdAt: 'когда-то', updatedAt: 'когда-то' }, meta: '' },
  ])('meta line "$meta"', ({ over, meta }) => {
    const { container } = shown([item('1', { ...over, createdAt: over.createdAt ?? '2026-03-01T10:05:00', updatedAt: over.updatedAt ?? over.createdAt ?? '2026-03-01T10:05:00' })]);
    const title = screen.getByText('Новость 1');
    const line = title.closest('h2')?.nextElementSibling;
    expect(line?.textContent).toBe(meta);
    expect(container).toBeTruthy();
  });

  it('a picture loads lazily without a referrer and disappears when it fails', () => {
    const { container } = shown([item('1', { imageUrl: 'https://cdn.example/p.png' })]);
    const img = container.querySelector('img')!;
    expect([img.getAttribute('loading'), img.getAttribute('referrerpolicy')]).toStrictEqual(['lazy', 'no-referrer']);
    fireEvent.error(img);
    expect(container.querySelector('img')).toBeNull();
  });

  it('empty and loading states', () => {
    const view = shown([], null, true);
    expect(screen.getByText('Загляните сюда позже.')).toBeTruthy();
    view.unmount();
    shown([], admin, true);
    expect(screen.getByText('Нажмите «Написать новость», чтобы опубликовать первую.')).toBeTruthy();
  });

  it('players get no editor controls', () => {
    shown([item('1')]);
    expect(screen.queryByRole('button', { name: 'Написать новость' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Изменить' })).toBeNull();
  });
});

describe('the news editor', () => {
  const fill = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

  it('"Написать новость" opens one editor and is disabled while it is open', () => {
    shown([], admin);
    fireEvent.click(screen.getByRole('button', { name: 'Написать новость' }));
    expect(screen.getByText('Новая новость')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Написать новость' }) as HTMLButtonElement).disabled).toBe(true);
    expect(document.activeElement).toBe(screen.getByLabelText('Заголовок'));
    expect((screen.getByLabelText('Заголовок') as HTMLInputElement).maxLength).toBe(120);
    expect((screen.getByLabelText('Текст') as HTMLTextAreaElement).maxLength).toBe(8000);
    expect((screen.getByLabelText('Картинка (необязательно)') as HTMLInputElement).maxLength).toBe(2048);
  });

  it.each([
    { title: '  ', body: 'Текст' },
    { title: 'Заголовок', body: ' \n ' },
  ])('blank fields send nothing ($title / $body)', async ({ title, body }) => {
    shown([], admin);
    fireEvent.click(screen.getByRole('button', { name: 'Написать новость' }));
    fill('Заголовок', title);
    fill('Текст', body);
    fireEvent.click(screen.getByRole('button', { name: 'Опубликовать' }));
    await flush();
    expect(actions.createNews).not.toHaveBeenCalled();
    expect(toasts).toStrictEqual([['error', 'Заполните заголовок и текст новости.']]);
  });

  it('publishes trimmed fields, a picture of spaces as null; counts the text', async () => {
    shown([], admin);
    fireEvent.click(screen.getByRole('button', { name: 'Написать новость' }));
    fill('Заголовок', '  Вайп  ');
    fill('Текст', '\n Скоро вайп. \n');
    fill('Картинка (необязательно)', '   ');
    expect(screen.getByText('15 / 8000')).toBeTruthy();
    // The text and its counter change with every key: each box keeps that layout and repaint to itself.
    expect(screen.getByText('15 / 8000').style.contain).toBe('strict');
    expect(screen.getByLabelText('Текст').style.contain).toBe('strict');
    fireEvent.click(screen.getByRole('switch'));
    fireEvent.click(screen.getByRole('button', { name: 'Опубликовать' }));
    await flush();
    expect(actions.createNews.mock.calls).toStrictEqual([[{ title: 'Вайп', body: 'Скоро вайп.', imageUrl: null, pinned: true }]]);
    expect(toasts).toStrictEqual([['success', 'Новость опубликована.']]);
    expect(screen.queryByText('Новая новость')).toBeNull();
  });

  it('edits an item with its fields; a failure keeps the editor open', async () => {
    actions.updateNews.mockRejectedValueOnce(new Error('Картинка должна начинаться с https://')).mockResolvedValueOnce(undefined);
    shown([item('1', { imageUrl: 'http://x', pinned: true })], admin);
    fireEvent.click(screen.getByRole('button', { name: 'Изменить' }));
    expect(screen.getByText('Редактирование новости')).toBeTruthy();
    expect((screen.getByLabelText('Картинка (необязательно)') as HTMLInputElement).value).toBe('http://x');
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить' }));
    await flush();
    expect(toasts).toStrictEqual([['error', 'Картинка должна начинаться с https://']]);
    expect(screen.getByText('Редактирование новости')).toBeTruthy();
    fill('Картинка (необязательно)', ' https://x/p.png ');
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить' }));
    await flush();
    expect(actions.updateNews).toHaveBeenLastCalledWith('1', { title: 'Новость 1', body: 'Текст', imageUrl: 'https://x/p.png', pinned: true });
    expect(toasts[1]).toStrictEqual(['success', 'Новость обновлена.']);
    expect(screen.queryByText('Редактирование новости')).toBeNull();
  });

  it('pins by flipping the flag, without a toast unless it fails', async () => {
    shown([item('1', { pinned: true }), item('2')], admin);
    fireEvent.click(screen.getByRole('button', { name: 'Открепить' }));
    fireEvent.click(screen.getByRole('button', { name: 'Закрепить' }));
    await flush();
    expect(actions.updateNews.mock.calls).toStrictEqual([
      ['1', { pinned: false }],
      ['2', { pinned: true }],
    ]);
    expect(toasts).toStrictEqual([]);
    actions.updateNews.mockRejectedValue('down');
    fireEvent.click(screen.getByRole('button', { name: 'Закрепить' }));
    await flush();
    expect(toasts).toStrictEqual([['error', 'Не удалось закрепить новость.']]);
  });

  it('"Точно удалить?" waits without a time limit and moves to another item; deleting closes its editor', async () => {
    vi.useFakeTimers();
    shown([item('1'), item('2')], admin);
    const bins = () => screen.getAllByRole('button', { name: 'Удалить' });
    fireEvent.click(bins()[0]!);
    act(() => vi.advanceTimersByTime(60_000));
    expect(screen.getAllByRole('button', { name: 'Точно удалить?' })).toHaveLength(1);
    fireEvent.click(bins()[0]!); // the second item's bin now
    expect(screen.getByText('Новость 2').closest('[data-news]')?.textContent).toContain('Точно удалить?');
    vi.useRealTimers();
    fireEvent.click(screen.getAllByRole('button', { name: 'Изменить' })[1]!);
    fireEvent.click(screen.getByRole('button', { name: 'Точно удалить?' }));
    await flush();
    expect(actions.deleteNews.mock.calls).toStrictEqual([['2']]);
    expect(toasts).toStrictEqual([['info', 'Новость удалена.']]);
    expect(screen.queryByText('Редактирование новости')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Точно удалить?' })).toBeNull();
  });
});
