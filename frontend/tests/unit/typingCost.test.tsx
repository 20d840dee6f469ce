// A key typed into a form re-renders its own field, never the screen around it
// and its lists: every icon and button counts its renders in a data attribute,
// and those of the rows (or, for a form without a list, of everything outside
// the field) must not move while a word is typed.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useRef, type ComponentProps } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../src/core/backend';
import type { FriendRec, NewsItem, User } from '../../src/core/records';
import { AdminPlayersView } from '../../src/screens/admin/AdminPlayersView';
import { BuildsScreen } from '../../src/screens/builds/BuildsScreen';
import { FriendsScreen } from '../../src/screens/friends/FriendsScreen';
import { NewsScreen } from '../../src/screens/news/NewsScreen';
import { DonationsPanel } from '../../src/screens/shop/DonationsPanel';
import { PasswordForm } from '../../src/screens/signin/PasswordForm';
import { SignInScreen } from '../../src/screens/signin/SignInScreen';
import { SkinLibrary } from '../../src/screens/skins/SkinLibrary';
import { useLauncherStore } from '../../src/store';
import { initialState } from '../../src/store/state';
import type { LauncherStore } from '../../src/store/types';
import { BuildCommands, buildEntry, hit } from '../fake/builds';
import { FakeNative } from '../fake/native';
import { adminPlayer } from '../fake/players';

function useRenderCount(): number {
  const renders = useRef(0);
  renders.current += 1;
  return renders.current;
}

vi.mock('../../src/ui/Icon', async (original) => {
  const real = await original<typeof import('../../src/ui/Icon')>();
  return {
    ...real,
    Icon: (props: ComponentProps<typeof real.Icon>) => <svg data-icon={props.name} data-renders={useRenderCount()} />,
  };
});
vi.mock('../../src/ui/Button', async (original) => {
  const real = await original<typeof import('../../src/ui/Button')>();
  return {
    ...real,
    Button: (props: ComponentProps<typeof real.Button>) => (
      <span data-renders={useRenderCount()}>
        <real.Button {...props} />
      </span>
    ),
  };
});

const flush = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
const root = '/home/player/Library/Application Support/Zarvo';
const admin: User = { id: 'a', nickname: 'Boss', accountType: 'offline', offlineUuid: 'x', role: 'admin' };

function signedIn(user: User, state: Partial<LauncherStore> = {}) {
  useLauncherStore.setState({
    ...initialState(),
    auth: { ...initialState().auth, status: 'authenticated', user },
    toast: () => undefined,
    ...state,
  });
}

const all = (selector: string) => [...document.querySelectorAll(selector)];
/** The column of the field the keys go into: its label, box and message. */
const columnOf = (field: Element) => field.parentElement!.parentElement!;

async function buildsScreen() {
  const builds = [
    buildEntry('a', `${root}/zarvo-a`, { name: 'Первая' }),
    buildEntry('b', `${root}/zarvo-b`, { name: 'Вторая' }),
  ];
  const native = new FakeNative({ settings: { builds, activeBuildId: 'a' } });
  window.__ZL__ = native;
  const cmds = new BuildCommands(native);
  cmds.presets = [cmds.preset('Бинды', 3, 1024), cmds.preset('Шейдеры', 2, 512)];
  cmds.search = () => [hit('p1', { title: 'Sodium' }), hit('p2', { title: 'Lithium' }), hit('p3', { title: 'Iris' })];
  signedIn(admin, { settings: native.settings, loadPackInfo: async () => undefined });
  render(<BuildsScreen />);
  await flush();
  await screen.findAllByText('Установить');
}

async function newsEditor() {
  const item = (id: string): NewsItem => ({
    id,
    title: `Новость ${id}`,
    body: 'Текст',
    imageUrl: null,
    pinned: id === '1',
    createdAt: '',
    updatedAt: '',
  });
  const news = { items: [item('1'), item('2'), item('3')], loading: false, loaded: true, seenAt: 0 };
  signedIn(admin, { news, loadNews: async () => undefined, markNewsSeen: () => undefined });
  render(<NewsScreen />);
  fireEvent.click(screen.getByRole('button', { name: 'Написать новость' }));
}

interface FormCase {
  form: string;
  /** Shows the form with a list beside it. */
  mount: () => Promise<void>;
  field: () => HTMLElement;
  /** What a key must leave alone. */
  still: (field: HTMLElement) => Element[];
}

const rows = (selector: string) => () => all(selector);
const outsideTheField = (field: HTMLElement) => all('[data-renders]').filter((mark) => !columnOf(field).contains(mark));

const forms: FormCase[] = [
  { form: 'the news editor, its title', mount: newsEditor, field: () => screen.getByLabelText('Заголовок'), still: rows('[data-news]') },
  {
    form: 'the news editor, its body',
    mount: newsEditor,
    field: () => screen.getByLabelText('Текст'),
    // Its counter follows it.
    still: (field) => all('[data-news]').concat(outsideTheField(field).filter((mark) => !field.parentElement!.contains(mark))),
  },
  {
    form: 'the new build editor, its name',
    mount: async () => {
      await buildsScreen();
      fireEvent.click(screen.getByRole('button', { name: 'Новая сборка' }));
    },
    field: () => screen.getByLabelText('Название'),
    still: rows('.build-card, .mod-hit, .preset-row'),
  },
  {
    form: 'the mod search',
    mount: buildsScreen,
    field: () => screen.getByPlaceholderText('Поиск модов, например Sodium'),
    still: rows('.build-card, .mod-hit, .preset-row'),
  },
  {
    form: 'the name of a new config preset',
    mount: buildsScreen,
    field: () => screen.getByLabelText('Название нового конфига'),
    still: rows('.build-card, .mod-hit, .preset-row'),
  },
  {
    form: 'the friend request',
    mount: async () => {
      const rec = (id: string): FriendRec => ({
        id,
        user: { nickname: `Friend${id}`, online: true, accountType: 'offline' },
      });
      signedIn(admin, { loadFriends: async () => undefined, sendHeartbeat: async () => undefined });
      const friends = { friends: [rec('1'), rec('2')], incoming: [rec('3')], outgoing: [rec('4')], loading: false };
      useLauncherStore.setState({ friends });
      render(<FriendsScreen />);
    },
    field: () => screen.getByPlaceholderText('Ник игрока'),
    still: rows('.community-row'),
  },
  {
    form: 'the players search',
    mount: async () => {
      vi.spyOn(backend, 'getLaunchLock').mockRejectedValue(new Error('no lock'));
      const players = [adminPlayer('Steve'), adminPlayer('Alex')];
      vi.spyOn(backend, 'listAllPlayers').mockResolvedValue({ players, total: 2, online: 0 });
      signedIn(admin);
      render(<AdminPlayersView />);
      await screen.findByText('Steve');
    },
    field: () => screen.getByPlaceholderText('Поиск по нику'),
    still: outsideTheField,
  },
  {
    form: 'the coin grant',
    mount: async () => {
      const status = { configured: true, connected: true, lastError: null, lastPollAt: null, redirectUri: '' };
      vi.spyOn(backend, 'getDonationAlertsStatus').mockResolvedValue(status);
      const donation = (id: string) => ({
        id,
        amount: 100,
        currency: 'USD',
        username: 'donor',
        message: '',
        reason: 'currency' as const,
      });
      vi.spyOn(backend, 'listPendingDonations').mockResolvedValue({ donations: [donation('d1'), donation('d2')] });
      signedIn(admin);
      render(<DonationsPanel onChanged={() => undefined} />);
      await flush();
    },
    field: () => screen.getByPlaceholderText('Ник'),
    still: rows('[data-donation]'),
  },
  {
    form: 'a saved skin being renamed',
    mount: async () => {
      const skin = (id: string) => ({
        id,
        name: id,
        url: `http://127.0.0.1:8080/skins/${id}.png`,
        model: 'classic' as const,
        active: false,
      });
      vi.spyOn(backend, 'listSkins').mockResolvedValue({ skins: [skin('first'), skin('second'), skin('third')] });
      signedIn(admin, { refreshProfile: async () => undefined });
      render(<SkinLibrary reloadKey={0} onApplied={() => undefined} />);
      await flush();
      fireEvent.click(screen.getAllByRole('button', { name: 'Переименовать' })[0]!);
    },
    field: () => screen.getByRole('textbox', { name: 'Переименовать' }),
    still: (field) => all('.skin-entry').filter((entry) => !entry.contains(field)),
  },
  {
    form: 'the sign-in form',
    mount: async () => {
      useLauncherStore.setState({ ...initialState(), toast: () => undefined });
      render(<SignInScreen />);
    },
    field: () => screen.getByLabelText('Никнейм'),
    still: outsideTheField,
  },
  {
    form: 'the password form',
    mount: async () => {
      signedIn(admin);
      render(<PasswordForm askCurrent label="Сменить пароль" />);
    },
    field: () => screen.getByLabelText('Новый пароль'),
    still: outsideTheField,
  },
];

const counts = (marks: Element[]) =>
  marks.flatMap((el) => [el, ...el.querySelectorAll('[data-renders]')]).flatMap((el) => el.getAttribute('data-renders') ?? []);

beforeEach(() => {
  window.__ZL__ = new FakeNative();
});

describe('typing into a form', () => {
  it.each(forms)('$form: each key re-renders the field alone', async ({ mount, field, still }) => {
    await mount();
    const before = counts(still(field()));
    expect(before.length).toBeGreaterThan(0);
    const word = 'Zarvo_1';
    for (let i = 1; i <= word.length; i += 1) {
      act(() => void fireEvent.change(field(), { target: { value: word.slice(0, i) } }));
    }
    expect((field() as HTMLInputElement).value).toBe(word);
    expect(counts(still(field()))).toStrictEqual(before);
  });
});
