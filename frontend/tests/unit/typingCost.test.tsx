// A key typed into a form renders nothing: its field shows the typed text
// without rendering, and so do a counter or a folder that follows it. Every
// text field, icon and button counts its renders in a data attribute, and none
// may move while a word is typed; where something does follow the typing (a
// search's hits, a button that wakes with the first letter), the rows, or
// everything outside the field, must not.
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { useRef, type ComponentProps } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  showBuilds,
  showDonations,
  showFriends,
  showGate,
  showNewsEditor,
  showPasswordForm,
  showPlayers,
  showSignIn,
  showSkinRename,
} from '../fake/forms';
import { FakeNative } from '../fake/native';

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
vi.mock('../../src/ui/TextField', async (original) => {
  const real = await original<typeof import('../../src/ui/TextField')>();
  return {
    ...real,
    TextField: (props: ComponentProps<typeof real.TextField>) => (
      <span data-renders={useRenderCount()} style={{ display: 'contents' }}>
        <real.TextField {...props} />
      </span>
    ),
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

const all = (selector: string) => [...document.querySelectorAll(selector)];

interface FormCase {
  form: string;
  /** Shows the form with a list beside it. */
  mount: () => Promise<unknown>;
  field: () => HTMLElement;
  /** What a key must leave alone, where something else follows it; everything when absent. */
  still?: (field: HTMLElement) => Element[];
  /** What shows the typed word beside the field. */
  follows?: () => void | Promise<void>;
}

const rows = (selector: string) => () => all(selector);
const friendField = () => screen.getByPlaceholderText('Ник игрока');

const forms: FormCase[] = [
  { form: 'the news editor, its title', mount: showNewsEditor, field: () => screen.getByLabelText('Заголовок') },
  {
    form: 'the news editor, its body',
    mount: showNewsEditor,
    field: () => screen.getByLabelText('Текст'),
    follows: () => expect(screen.getByText('7 / 8000')).toBeTruthy(),
  },
  {
    form: 'the new build editor, its name',
    mount: async () => {
      await showBuilds();
      fireEvent.click(screen.getByRole('button', { name: 'Новая сборка' }));
    },
    field: () => screen.getByLabelText('Название'),
    follows: async () => {
      const folder = screen.getByLabelText('Куда установить') as HTMLInputElement;
      await waitFor(() => expect(folder.value).toMatch(/zarvo-zarvo-1$/));
      expect(folder.placeholder).toBe(folder.value);
    },
  },
  {
    form: 'the mod search',
    mount: showBuilds,
    field: () => screen.getByPlaceholderText('Поиск модов, например Sodium'),
    still: rows('.build-card, .mod-hit, .preset-row'),
  },
  {
    form: 'the name of a new config preset',
    mount: showBuilds,
    field: () => screen.getByLabelText('Название нового конфига'),
  },
  {
    form: 'the friend request',
    mount: showFriends,
    field: friendField,
    still: rows('.community-row'),
  },
  {
    // Its button wakes with the first key; from then on a key leaves it alone too.
    form: 'the friend request, its button enabled',
    mount: async () => {
      await showFriends();
      act(() => void fireEvent.change(friendField(), { target: { value: 'Z' } }));
    },
    field: friendField,
  },
  {
    form: 'the players search',
    mount: showPlayers,
    field: () => screen.getByPlaceholderText('Поиск по нику'),
  },
  {
    form: 'the coin grant',
    mount: showDonations,
    field: () => screen.getByPlaceholderText('Ник'),
  },
  {
    form: 'a saved skin being renamed',
    mount: showSkinRename,
    field: () => screen.getByRole('textbox', { name: 'Переименовать' }),
  },
  {
    form: 'the sign-in form',
    mount: showSignIn,
    field: () => screen.getByLabelText('Никнейм'),
  },
  {
    form: 'the password form',
    mount: showPasswordForm,
    field: () => screen.getByLabelText('Новый пароль'),
  },
  {
    form: 'the password gate',
    mount: showGate,
    field: () => screen.getByLabelText('Пароль'),
  },
];

const counts = (marks: Element[]) =>
  marks.flatMap((el) => [el, ...el.querySelectorAll('[data-renders]')]).flatMap((el) => el.getAttribute('data-renders') ?? []);

beforeEach(() => {
  window.__ZL__ = new FakeNative();
});

describe('typing into a form', () => {
  it.each(forms)('$form: a key renders what follows it alone', async ({ mount, field, still, follows }) => {
    await mount();
    const marks = () => (still ? still(field()) : all('[data-renders]'));
    const before = counts(marks());
    expect(before.length).toBeGreaterThan(0);
    const word = 'Zarvo_1';
    for (let i = 1; i <= word.length; i += 1) {
      act(() => void fireEvent.change(field(), { target: { value: word.slice(0, i) } }));
    }
    expect((field() as HTMLInputElement).value).toBe(word);
    expect(counts(marks())).toStrictEqual(before);
    await follows?.();
  });
});
