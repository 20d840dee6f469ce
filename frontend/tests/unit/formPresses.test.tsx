// What a form's press acts on. Each form is typed into key by key, and its last
// key and the press reach the page in one turn: the action must send the whole
// text, by every road the form has (a click, Tab and Space on its button, Enter
// in a field, leaving a field that saves). A refused press brings its field
// into view, at every refusal.
import { act, fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { backend } from '../../src/core/backend';
import { newBuildDir } from '../../src/core/builds';
import type { Settings } from '../../src/core/nativeTypes';
import {
  dataRoot,
  flush,
  showBuilds,
  showDonations,
  showFriends,
  showGate,
  showNewsEditor,
  showPlayers,
  showSettings,
  showSignIn,
  showSkinRename,
} from '../fake/forms';
import { FakeNative } from '../fake/native';

/** Shows a form with the back-end call it makes recorded and refused. */
const refusing = (call: keyof typeof backend, show: () => Promise<unknown>) => async () => {
  (vi.spyOn(backend, call) as MockInstance).mockRejectedValue(new Error('refused'));
  await show();
};
const native = () => window.__ZL__ as FakeNative;
const savedSettings = () => native().callsOf('save_settings').map((args) => args.settings as Settings);

/** Types all of `text` but its last key into `field`, one key at a time, each taken by the page. */
function typeAllButLast(field: HTMLElement, text: string) {
  act(() => field.focus());
  for (let i = 1; i < text.length; i++) {
    act(() => void fireEvent.change(field, { target: { value: text.slice(0, i) } }));
  }
}

interface Entry {
  field: () => HTMLElement;
  text: string;
}

interface Road {
  road: string;
  press: () => void;
}

const button = (name: string) => screen.getAllByRole('button', { name })[0]!;

/** The pointer's press: the focus goes to the button, then it fires. */
const click = (name: string): Road => ({
  road: 'a click on the button',
  press: () => {
    const target = button(name);
    target.focus();
    fireEvent.click(target);
  },
});

/** Tab to the button, then Space. */
const space = (name: string): Road => ({
  road: 'Tab and Space on the button',
  press: () => {
    const target = button(name);
    target.focus();
    fireEvent.keyDown(target, { key: ' ' });
    fireEvent.keyUp(target, { key: ' ' });
    fireEvent.click(target);
  },
});

const enter: Road = { road: 'Enter in the field', press: () => fireEvent.keyDown(document.activeElement!, { key: 'Enter' }) };
const leave: Road = { road: 'a click outside the field', press: () => (document.activeElement as HTMLElement).blur() };
const intoField = (label: string): Road => ({ road: 'a click into the next field', press: () => screen.getByLabelText(label).focus() });
/** A search runs on what was typed, with no press. */
const typing: Road = { road: 'the search that follows the typing', press: () => undefined };

interface PressCase {
  form: string;
  mount: () => Promise<unknown>;
  entries: Entry[];
  roads: Road[];
  /** What the action has received so far. */
  sent: () => unknown;
  whole: unknown;
}

const byLabel = (label: string) => () => screen.getByLabelText(label);
const byPlaceholder = (text: string) => () => screen.getAllByPlaceholderText(text)[0]!;
const callsOf = <A extends unknown[]>(method: (...args: A) => unknown) => vi.mocked(method).mock.calls;

const forms: PressCase[] = [
  {
    form: 'sign-in',
    mount: refusing('loginOffline', showSignIn),
    entries: [
      { field: byLabel('Никнейм'), text: 'Steve_2' },
      { field: byLabel('Пароль'), text: 'hunter22' },
    ],
    roads: [click('Войти и играть'), space('Войти и играть'), enter],
    sent: () => callsOf(backend.loginOffline).map(([nickname, password]) => [nickname, password]),
    whole: [['Steve_2', 'hunter22']],
  },
  {
    form: 'the gate',
    mount: refusing('changePassword', showGate),
    entries: [
      { field: byLabel('Пароль'), text: 'alexpass2' },
      { field: byLabel('Повторите пароль'), text: 'alexpass2' },
    ],
    roads: [click('Сохранить пароль'), space('Сохранить пароль'), enter],
    sent: () => callsOf(backend.changePassword),
    whole: [[{ newPassword: 'alexpass2' }]],
  },
  {
    form: 'the password form in Settings',
    mount: refusing('changePassword', showSettings),
    entries: [
      { field: byLabel('Текущий пароль'), text: 'oldpass1' },
      { field: byLabel('Новый пароль'), text: 'newpass22' },
      { field: byLabel('Повторите пароль'), text: 'newpass22' },
    ],
    roads: [click('Сменить пароль'), enter],
    sent: () => callsOf(backend.changePassword),
    whole: [[{ currentPassword: 'oldpass1', newPassword: 'newpass22' }]],
  },
  {
    form: 'the client folder in Settings',
    mount: showSettings,
    entries: [{ field: byLabel('Папка клиента'), text: '/home/player/Games/Zarvo' }],
    roads: [enter, leave, intoField('Аргументы JVM')],
    sent: () => savedSettings().map((s) => s.clientDir),
    whole: ['/home/player/Games/Zarvo'],
  },
  {
    form: 'the JVM arguments in Settings',
    mount: showSettings,
    entries: [{ field: byLabel('Аргументы JVM'), text: '-Xss4m -Dzarvo.fast=true' }],
    roads: [enter, leave, intoField('Папка клиента')],
    sent: () => savedSettings().map((s) => s.jvmArgs),
    whole: ['-Xss4m -Dzarvo.fast=true'],
  },
  {
    form: 'the build editor',
    mount: async () => {
      await showBuilds();
      fireEvent.click(screen.getByRole('button', { name: 'Новая сборка' }));
    },
    entries: [{ field: byLabel('Название'), text: 'Мои моды' }],
    roads: [click('Создать сборку'), space('Создать сборку')],
    sent: () => savedSettings().map((s) => s.builds.map(({ name, clientDir }) => ({ name, clientDir })).at(-1)),
    whole: [{ name: 'Мои моды', clientDir: newBuildDir(`${dataRoot}/client`, 'Мои моды') }],
  },
  {
    form: 'the name of a new config preset',
    mount: async () => {
      await showBuilds();
      native().answer('plugin:dialog|open', '/home/player/configs');
    },
    entries: [{ field: byLabel('Название нового конфига'), text: 'Бинды PvP' }],
    roads: [click('Сохранить текущие настройки игры'), space('Сохранить текущие настройки игры'), click('Добавить из папки…')],
    sent: () => native().calls.filter((c) => c.name.startsWith('config_preset_')).flatMap((c) => c.args.name ?? []),
    whole: ['Бинды PvP'],
  },
  {
    form: 'the mod search',
    mount: showBuilds,
    entries: [{ field: byPlaceholder('Поиск модов, например Sodium'), text: 'sodium extra' }],
    roads: [typing],
    sent: () => native().callsOf('modrinth_search').at(-1)?.query,
    whole: 'sodium extra',
  },
  {
    form: 'the friend request',
    mount: refusing('sendFriendRequest', showFriends),
    entries: [{ field: byPlaceholder('Ник игрока'), text: 'Notch_fan' }],
    roads: [click('Добавить'), space('Добавить'), enter],
    sent: () => callsOf(backend.sendFriendRequest),
    whole: [['Notch_fan']],
  },
  {
    form: 'the players search',
    mount: showPlayers,
    entries: [{ field: byPlaceholder('Поиск по нику'), text: 'Notch' }],
    roads: [typing],
    sent: () => callsOf(backend.listAllPlayers).at(-1),
    whole: ['Notch'],
  },
  {
    form: 'a skin rename',
    mount: refusing('renameSkin', showSkinRename),
    entries: [{ field: () => screen.getByRole('textbox', { name: 'Переименовать' }), text: 'Summer1abc' }],
    roads: [enter, leave],
    sent: () => callsOf(backend.renameSkin),
    whole: [['first', 'Summer1abc']],
  },
  {
    form: 'the coin grant',
    mount: refusing('grantCoins', showDonations),
    entries: [
      { field: byPlaceholder('Ник'), text: 'Steve' },
      { field: byPlaceholder('100 или -50'), text: '-1250' },
    ],
    roads: [click('Применить'), space('Применить')],
    sent: () => callsOf(backend.grantCoins),
    whole: [['Steve', -1250]],
  },
  {
    form: 'a donation row',
    mount: refusing('assignDonation', showDonations),
    entries: [
      { field: byPlaceholder('Ник игрока'), text: 'Alex_2' },
      { field: byPlaceholder('Монеток'), text: '300' },
    ],
    roads: [click('Начислить')],
    sent: () => callsOf(backend.assignDonation),
    whole: [['d1', 'Alex_2', 300]],
  },
  {
    form: 'the news editor',
    mount: refusing('createNews', showNewsEditor),
    entries: [
      { field: byLabel('Заголовок'), text: 'Вышло обновление' },
      { field: byLabel('Текст'), text: 'Quick body text typed fast' },
      { field: byLabel('Картинка (необязательно)'), text: 'https://127.0.0.1/news.png' },
    ],
    roads: [click('Опубликовать'), space('Опубликовать')],
    sent: () => callsOf(backend.createNews),
    whole: [[{ title: 'Вышло обновление', body: 'Quick body text typed fast', imageUrl: 'https://127.0.0.1/news.png', pinned: false }]],
  },
];

const rows = forms.flatMap(({ roads, ...form }) => roads.map((road) => ({ ...form, ...road })));

beforeEach(() => {
  window.__ZL__ = new FakeNative();
});

describe('a press right after the last key', () => {
  it.each(rows)('$form, by $road, sends the whole text', async ({ mount, entries, press, sent, whole }) => {
    await mount();
    const last = entries.at(-1)!;
    for (const { field, text } of entries.slice(0, -1)) {
      typeAllButLast(field(), text);
      act(() => void fireEvent.change(field(), { target: { value: text } }));
    }
    typeAllButLast(last.field(), last.text);
    act(() => {
      fireEvent.change(last.field(), { target: { value: last.text } });
      press();
    });
    await expect.poll(sent).toStrictEqual(whole);
    await flush();
    expect(sent()).toStrictEqual(whole);
  });
});

describe('input methods and paste', () => {
  const byEnter = rows.filter(({ press }) => press === enter.press);

  it.each(byEnter)('$form: the Enter that ends a composition sends nothing; the next Enter sends the whole text', async ({ mount, entries, sent, whole }) => {
    await mount();
    const last = entries.at(-1)!;
    for (const { field, text } of entries.slice(0, -1)) act(() => void fireEvent.change(field(), { target: { value: text } }));
    const field = last.field();
    act(() => field.focus());
    act(() => {
      fireEvent.compositionStart(field);
      fireEvent.change(field, { target: { value: last.text } });
      fireEvent.keyDown(field, { key: 'Enter', isComposing: true });
    });
    // WebKit ends the composition first, then hands over its Enter as key code 229.
    act(() => {
      fireEvent.compositionEnd(field);
      fireEvent.keyDown(field, { key: 'Enter', keyCode: 229 });
    });
    await flush();
    expect(sent()).toStrictEqual([]);
    act(() => void fireEvent.keyDown(field, { key: 'Enter' }));
    await expect.poll(sent).toStrictEqual(whole);
  });

  const firstRoads = forms.map(({ roads: [road], ...form }) => ({ ...form, ...road! }));

  it.each(firstRoads)('$form: a text pasted whole and $road at once send it', async ({ mount, entries, press, sent, whole }) => {
    await mount();
    for (const [i, { field, text }] of entries.entries()) {
      act(() => field().focus());
      act(() => {
        fireEvent.change(field(), { target: { value: text } });
        if (i === entries.length - 1) press();
      });
    }
    await expect.poll(sent).toStrictEqual(whole);
  });
});

describe('a field its own Enter disabled while its form sent', () => {
  it.each([
    { meanwhile: 'the engine moved the focus to the page', elsewhere: false },
    { meanwhile: 'the player put the focus on another control', elsewhere: true },
  ])('$meanwhile: the focus ends where the player left it', async ({ elsewhere }) => {
    let answer: (error: Error) => void = () => undefined;
    vi.spyOn(backend, 'sendFriendRequest').mockImplementation(() => new Promise((_, refuse) => (answer = refuse)));
    await showFriends();
    const field = screen.getByPlaceholderText('Ник игрока') as HTMLInputElement;
    act(() => field.focus());
    act(() => void fireEvent.change(field, { target: { value: 'Notch_fan' } }));
    act(() => void fireEvent.keyDown(field, { key: 'Enter' }));
    expect(field.disabled).toBe(true);
    const other = screen.getByRole('button', { name: 'Обновить список друзей' });
    // The player puts the focus on another control, or the browser hands the focus of a control that
    // turns disabled to the page itself (jsdom keeps it: there it goes to the page by way of another control).
    act(() => other.focus());
    if (!elsewhere) act(() => other.blur());
    await act(async () => answer(new Error('Игрок не найден.')));
    await screen.findByText('Игрок не найден.');
    expect(field.disabled).toBe(false);
    expect(document.activeElement).toBe(elsewhere ? other : field);
  });
});

describe('a refused press', () => {
  /** The column of a field: its label, box and message, what the form scrolls into view. */
  const columnOf = (field: HTMLElement) => field.parentElement!.parentElement!;

  it.each([
    { form: 'sign-in, all fields blank', mount: showSignIn, refuse: click('Войти и играть'), shown: byLabel('Никнейм') },
    {
      form: 'sign-in by Enter, the password blank',
      mount: showSignIn,
      fill: [{ field: byLabel('Никнейм'), text: 'Steve' }],
      refuse: enter,
      shown: byLabel('Пароль'),
    },
    { form: 'the gate', mount: showGate, refuse: click('Сохранить пароль'), shown: byLabel('Пароль') },
    { form: 'the password form in Settings', mount: showSettings, refuse: click('Сменить пароль'), shown: byLabel('Текущий пароль') },
    {
      form: 'the friend request',
      mount: showFriends,
      fill: [{ field: byPlaceholder('Ник игрока'), text: 'ab' }],
      refuse: enter,
      shown: byPlaceholder('Ник игрока'),
    },
    {
      form: 'the build editor, its name',
      mount: async () => {
        await showBuilds();
        fireEvent.click(screen.getByRole('button', { name: 'Новая сборка' }));
      },
      refuse: click('Создать сборку'),
      shown: byLabel('Название'),
    },
    {
      form: 'the build editor, its archive',
      mount: async () => {
        await showBuilds();
        fireEvent.click(screen.getByRole('button', { name: 'Новая сборка' }));
        fireEvent.click(screen.getByRole('button', { name: 'Из ZIP-архива' }));
      },
      fill: [{ field: byLabel('Название'), text: 'Архив' }],
      refuse: click('Создать сборку'),
      shown: byLabel('ZIP-архив'),
    },
  ])('$form brings the first field in error into view, the same error again too', async ({ mount, fill = [], refuse, shown }) => {
    await mount();
    for (const { field, text } of fill) {
      act(() => field().focus());
      act(() => void fireEvent.change(field(), { target: { value: text } }));
    }
    await flush();
    const scrolled = vi.spyOn(Element.prototype, 'scrollIntoView');
    for (const attempt of [1, 2]) {
      scrolled.mockClear();
      // The field the last try left in focus, for Enter.
      if (refuse === enter && fill.length > 0) act(() => fill.at(-1)!.field().focus());
      act(refuse.press);
      await flush();
      expect(scrolled.mock.contexts, `try ${attempt}`).toStrictEqual([columnOf(shown())]);
    }
  });
});
