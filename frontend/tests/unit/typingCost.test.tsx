// A key typed into a form re-renders its own field, never the screen around it
// and its lists: every icon and button counts its renders in a data attribute,
// and those of the rows (or, for a form without a list, of everything outside
// the field) must not move while a word is typed.
import { act, fireEvent, screen } from '@testing-library/react';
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
/** The column of the field the keys go into: its label, box and message. */
const columnOf = (field: Element) => field.parentElement!.parentElement!;

interface FormCase {
  form: string;
  /** Shows the form with a list beside it. */
  mount: () => Promise<unknown>;
  field: () => HTMLElement;
  /** What a key must leave alone. */
  still: (field: HTMLElement) => Element[];
}

const rows = (selector: string) => () => all(selector);
const friendField = () => screen.getByPlaceholderText('Ник игрока');
const outsideTheField = (field: HTMLElement) => all('[data-renders]').filter((mark) => !columnOf(field).contains(mark));

const forms: FormCase[] = [
  { form: 'the news editor, its title', mount: showNewsEditor, field: () => screen.getByLabelText('Заголовок'), still: rows('[data-news]') },
  {
    form: 'the news editor, its body',
    mount: showNewsEditor,
    field: () => screen.getByLabelText('Текст'),
    // Its counter follows it.
    still: (field) => all('[data-news]').concat(outsideTheField(field).filter((mark) => !field.parentElement!.contains(mark))),
  },
  {
    form: 'the new build editor, its name',
    mount: async () => {
      await showBuilds();
      fireEvent.click(screen.getByRole('button', { name: 'Новая сборка' }));
    },
    field: () => screen.getByLabelText('Название'),
    still: rows('.build-card, .mod-hit, .preset-row'),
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
    still: rows('.build-card, .mod-hit, .preset-row'),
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
    still: outsideTheField,
  },
  {
    form: 'the players search',
    mount: showPlayers,
    field: () => screen.getByPlaceholderText('Поиск по нику'),
    still: outsideTheField,
  },
  {
    form: 'the coin grant',
    mount: showDonations,
    field: () => screen.getByPlaceholderText('Ник'),
    still: rows('[data-donation]'),
  },
  {
    form: 'a saved skin being renamed',
    mount: showSkinRename,
    field: () => screen.getByRole('textbox', { name: 'Переименовать' }),
    still: (field) => all('.skin-entry').filter((entry) => !entry.contains(field)),
  },
  {
    form: 'the sign-in form',
    mount: showSignIn,
    field: () => screen.getByLabelText('Никнейм'),
    still: outsideTheField,
  },
  {
    form: 'the password form',
    mount: showPasswordForm,
    field: () => screen.getByLabelText('Новый пароль'),
    still: outsideTheField,
  },
  {
    form: 'the password gate',
    mount: showGate,
    field: () => screen.getByLabelText('Пароль'),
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
