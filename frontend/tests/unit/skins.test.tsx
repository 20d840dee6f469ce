import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../src/core/backend';
import type { SavedSkin, SkinLibrary as Library } from '../../src/core/records';
import { dataUrlBytes, fileNameOf } from '../../src/screens/skins/skinFiles';
import { SkinLibrary } from '../../src/screens/skins/SkinLibrary';
import { SkinsScreen } from '../../src/screens/skins/SkinsScreen';
import { useLauncherStore } from '../../src/store';
import { initialState } from '../../src/store/state';
import { FakeNative } from '../fake/native';

const flush = () => act(async () => {});

function skin(id: string, over: Partial<SavedSkin> = {}): SavedSkin {
  return { id, name: id, url: `http://127.0.0.1:8080/skins/${id}.png`, model: 'classic', active: false, ...over };
}

const library = (...skins: SavedSkin[]): Library => ({ skins });

/** A promise the test settles by hand. */
function later<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

let toasts: [string, string][];
let native: FakeNative;

beforeEach(() => {
  native = new FakeNative();
  window.__ZL__ = native;
  toasts = [];
  useLauncherStore.setState({
    ...initialState(),
    auth: { ...initialState().auth, status: 'authenticated', user: { id: 'u', nickname: 'Steve', accountType: 'offline', offlineUuid: 'x' } },
    refreshProfile: async () => undefined,
    toast: (kind, message) => void toasts.push([kind, message]),
  });
});
afterEach(() => vi.useRealTimers());

describe('data URLs and file names', () => {
  it.each([
    ['data:image/png;base64,AAEC', [0, 1, 2]],
    ['data:,', []],
  ])('%s gives its bytes', (url, bytes) => {
    expect([...dataUrlBytes(url)]).toStrictEqual(bytes);
  });
  it('a text without a comma is no data URL', () => {
    expect(() => dataUrlBytes('AAEC')).toThrow('Некорректный data URL.');
  });
  it.each([
    ['/home/p/skins/steve.png', 'steve.png'],
    ['C:\\Users\\p\\alex.png', 'alex.png'],
    ['mixed/dir\\last.png', 'last.png'],
    ['bare.png', 'bare.png'],
  ])('%s → %s', (path, name) => expect(fileNameOf(path)).toBe(name));
});

describe('the skin library', () => {
  async function shown(answer: Library, onApplied = vi.fn()) {
    vi.spyOn(backend, 'listSkins').mockResolvedValue(answer);
    const view = render(<SkinLibrary reloadKey={0} onApplied={onApplied} />);
    await flush();
    return view;
  }

  it('a delete mark expires 4 seconds after it was set; only a second click in time deletes', async () => {
    vi.useFakeTimers();
    const remove = vi.spyOn(backend, 'deleteSkin').mockResolvedValue(library(skin('a', { active: true })));
    await shown(library(skin('a', { active: true }), skin('b')));
    // The worn skin has no bin at all.
    expect(screen.getAllByRole('button', { name: 'Удалить' })).toHaveLength(1);

    fireEvent.click(screen.getByRole('button', { name: 'Удалить' }));
    expect(screen.getByRole('button', { name: 'Точно удалить' }).title).toBe('Нажмите ещё раз, чтобы удалить');
    act(() => vi.advanceTimersByTime(3_999));
    expect(screen.getByRole('button', { name: 'Точно удалить' })).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    fireEvent.click(screen.getByRole('button', { name: 'Удалить' }));
    expect(remove).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'Точно удалить' }));
    await flush();
    expect(remove).toHaveBeenCalledWith('b');
    expect(toasts).toStrictEqual([['success', 'Скин удалён из списка.']]);
    expect(screen.queryByRole('button', { name: 'b' })).toBeNull();
  });

  it('rename: Escape cancels, Enter and leaving the field commit the name as typed, even an empty one', async () => {
    const rename = vi.spyOn(backend, 'renameSkin').mockImplementation(async (id, name) => library(skin(id, { name })));
    const applied = vi.spyOn(backend, 'applySkin');
    await shown(library(skin('a', { name: 'Рыцарь' })));

    fireEvent.click(screen.getByRole('button', { name: 'Переименовать' }));
    const field = screen.getByRole('textbox', { name: 'Переименовать' }) as HTMLInputElement;
    expect(field.value).toBe('Рыцарь');
    expect(field.maxLength).toBe(32);
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: 'Другое' } });
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(rename).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'Переименовать' }));
    fireEvent.change(screen.getByRole('textbox'), { target: { value: '' } });
    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Enter' });
    await flush();
    expect(rename).toHaveBeenLastCalledWith('a', '');
    expect(screen.getByText('Без названия')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Переименовать' }));
    fireEvent.change(screen.getByRole('textbox'), { target: { value: '  Ниндзя ' } });
    fireEvent.blur(screen.getByRole('textbox'));
    await flush();
    expect(rename).toHaveBeenLastCalledWith('a', '  Ниндзя ');
    // Keys and clicks in the field and on the pencil never put the skin on; renaming shows no success toast.
    expect(applied).not.toHaveBeenCalled();
    expect(toasts).toStrictEqual([]);
  });

  it('the field losing focus as it closes neither commits after Escape nor commits twice', async () => {
    const rename = vi.spyOn(backend, 'renameSkin').mockImplementation(async (id, name) => library(skin(id, { name })));
    await shown(library(skin('a')));
    const closeWith = (key: string) => {
      fireEvent.click(screen.getByRole('button', { name: 'Переименовать' }));
      const field = screen.getByRole('textbox');
      fireEvent.change(field, { target: { value: 'Новое' } });
      // Both events reach the page before it draws again, as when the key closes the field.
      act(() => {
        field.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
        field.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
      });
    };
    closeWith('Escape');
    expect(rename).not.toHaveBeenCalled();
    closeWith('Enter');
    await flush();
    expect(rename.mock.calls).toStrictEqual([['a', 'Новое']]);
  });

  it('put on by click, Enter or Space; nothing on the worn entry or while another action runs', async () => {
    const pending = later<Library>();
    const apply = vi.spyOn(backend, 'applySkin').mockReturnValue(pending.promise);
    const onApplied = vi.fn();
    await shown(library(skin('a', { active: true }), skin('b', { model: 'slim' }), skin('c', { name: '' })), onApplied);

    fireEvent.click(screen.getByRole('button', { name: 'a' }));
    fireEvent.keyDown(screen.getByRole('button', { name: 'a' }), { key: 'Enter' });
    expect(apply).not.toHaveBeenCalled();

    const b = screen.getByRole('button', { name: 'b' });
    expect(fireEvent.keyDown(b, { key: ' ' })).toBe(false); // the key's default is suppressed
    expect(apply).toHaveBeenCalledTimes(1);
    expect(b.className).toContain('is-busy');
    fireEvent.click(screen.getByRole('button', { name: 'Без названия' }));
    expect(apply).toHaveBeenCalledTimes(1);

    pending.resolve(library(skin('a'), skin('b', { model: 'slim', active: true }), skin('c', { name: '' })));
    await flush();
    expect(toasts).toStrictEqual([['success', 'Надет «b». В игре — при следующем входе на сервер.']]);
    expect(onApplied).toHaveBeenCalledWith('slim');
    expect(screen.getByRole('button', { name: 'b' }).getAttribute('aria-pressed')).toBe('true');

    apply.mockResolvedValue(library(skin('c', { name: '', active: true })));
    fireEvent.click(screen.getByRole('button', { name: 'Без названия' }));
    await flush();
    expect(toasts[1]).toStrictEqual(['success', 'Надет «скин». В игре — при следующем входе на сервер.']);
  });

  it('a failed action keeps the list and says why', async () => {
    vi.spyOn(backend, 'applySkin').mockRejectedValue('plain text');
    await shown(library(skin('a', { active: true }), skin('b')));
    fireEvent.click(screen.getByRole('button', { name: 'b' }));
    await flush();
    expect(toasts).toStrictEqual([['error', 'Не получилось.']]);
    expect(screen.getByRole('button', { name: 'b' }).className).not.toContain('is-busy');
  });

  it('an answer that arrives after a newer request started is dropped', async () => {
    const first = later<Library>();
    const second = later<Library>();
    vi.spyOn(backend, 'listSkins').mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const view = render(<SkinLibrary reloadKey={0} onApplied={() => undefined} />);
    expect(screen.getByRole('status')).toBeTruthy();
    view.rerender(<SkinLibrary reloadKey={1} onApplied={() => undefined} />);
    second.resolve(library(skin('new')));
    await flush();
    first.resolve(library(skin('old')));
    await flush();
    expect(screen.getByRole('button', { name: 'new' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'old' })).toBeNull();
    expect(screen.getByText('1 из 24')).toBeTruthy();
  });

  it('a failed load is an empty library without a message', async () => {
    vi.spyOn(backend, 'listSkins').mockRejectedValue(new Error('down'));
    render(<SkinLibrary reloadKey={0} onApplied={() => undefined} />);
    await flush();
    expect(screen.getByText('Пока пусто — загрузите первый скин выше.')).toBeTruthy();
    expect(toasts).toStrictEqual([]);
  });
});

describe('choosing and uploading a skin', () => {
  const png = (bytes: number) => `data:image/png;base64,${btoa('x'.repeat(bytes))}`;

  async function choose(path: unknown, preview: unknown) {
    native.answer('plugin:dialog|open', path);
    if (typeof preview === 'string') native.fail('read_skin_preview', preview);
    else native.answer('read_skin_preview', preview);
    fireEvent.click(screen.getByRole('button', { name: 'Выбрать PNG…' }));
    await flush();
  }

  beforeEach(() => {
    vi.spyOn(backend, 'listSkins').mockResolvedValue(library());
  });

  it.each([
    { bytes: 262_144, disabled: false, alert: null },
    { bytes: 262_145, disabled: true, alert: 'Этот файл — 256.0 KB, лимит 256 КБ.' },
  ])('$bytes bytes: upload disabled $disabled', async ({ bytes, disabled, alert }) => {
    render(<SkinsScreen />);
    expect((screen.getByRole('button', { name: 'Загрузить скин' }) as HTMLButtonElement).disabled).toBe(true);
    await choose('/p/big.png', { dataUrl: png(bytes), width: 64, height: 32, model: 'classic' });
    expect(native.callsOf('plugin:dialog|open')).toStrictEqual([
      { directory: false, multiple: false, title: 'Выберите PNG со скином', filters: [{ name: 'PNG-изображение', extensions: ['png'] }] },
    ]);
    expect((screen.getByRole('button', { name: 'Загрузить скин' }) as HTMLButtonElement).disabled).toBe(disabled);
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(alert);
    expect(screen.getByText(/^64×32 · классическая · /)).toBeTruthy();
  });

  it('a native refusal shows the fixed sentence and drops the selection; a cancelled dialog keeps it', async () => {
    render(<SkinsScreen />);
    await choose('/p/a.png', { dataUrl: png(10), width: 64, height: 64, model: 'classic' });
    await choose(null, { dataUrl: png(10), width: 64, height: 64, model: 'classic' });
    expect(screen.getByText('a.png')).toBeTruthy();
    await choose('/p/b.png', 'Image is 65x64, expected 64x64 or 64x32');
    expect(screen.getByRole('alert').textContent).toBe('Не удалось прочитать файл как скин Minecraft.');
    expect(screen.queryByText('a.png')).toBeNull();
    expect(screen.getByText('Скин не загружен')).toBeTruthy();
  });

  it('uploads with the chosen arms, refreshes the profile and the library; a failure keeps the selection', async () => {
    const refresh = vi.fn(async () => undefined);
    useLauncherStore.setState({ refreshProfile: refresh });
    const upload = vi
      .spyOn(backend, 'uploadSkin')
      .mockRejectedValueOnce(Object.assign(new Error('Скин больше 256 КБ.'), {}))
      .mockResolvedValueOnce(null);
    render(<SkinsScreen />);
    await choose('C:\\skins\\alex.png', { dataUrl: 'data:image/png;base64,AAEC', width: 64, height: 64, model: 'slim' });
    fireEvent.click(screen.getByRole('button', { name: /Тонкая — Alex/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Загрузить скин' }));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Скин больше 256 КБ.');
    expect(toasts).toStrictEqual([['error', 'Скин больше 256 КБ.']]);
    expect(screen.getByText('alex.png')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Загрузить скин' }));
    await flush();
    expect(upload).toHaveBeenLastCalledWith(new Uint8Array([0, 1, 2]), 'alex.png', 'slim');
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(backend.listSkins).toHaveBeenCalledTimes(2);
    expect(screen.queryByText('alex.png')).toBeNull();
    expect(toasts[1]).toStrictEqual(['success', 'Скин загружен и добавлен в «Мои скины». В игре — при следующем входе на сервер.']);
  });

  it('putting on a slim library skin switches the arm buttons', async () => {
    vi.spyOn(backend, 'listSkins').mockResolvedValue(library(skin('a', { active: true }), skin('s', { model: 'slim' })));
    vi.spyOn(backend, 'applySkin').mockResolvedValue(library(skin('a'), skin('s', { model: 'slim', active: true })));
    render(<SkinsScreen />);
    await flush();
    expect(screen.getByRole('button', { name: /Классическая/ }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 's' }));
    await flush();
    expect(screen.getByRole('button', { name: /Тонкая — Alex/ }).getAttribute('aria-pressed')).toBe('true');
  });
});
