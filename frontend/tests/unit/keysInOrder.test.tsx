// Keys the web view hands over after a click that was made later: they go back
// into the field they were typed into, and keys made after the click stay where
// the focus now is.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { TextField } from '../../src/ui/TextField';
import { keepKeysInOrder } from '../../src/ui/keysInOrder';

function TwoFields() {
  const [title, setTitle] = useState('Serv');
  const [body, setBody] = useState('');
  return (
    <>
      <TextField label="Заголовок" value={title} onChange={setTitle} maxLength={6} />
      <TextField label="Текст" value={body} onChange={setBody} />
    </>
  );
}

let release: () => void;
beforeEach(() => {
  release = keepKeysInOrder();
  render(<TwoFields />);
});
afterEach(() => release());

const title = () => screen.getByLabelText<HTMLInputElement>('Заголовок');
const body = () => screen.getByLabelText<HTMLInputElement>('Текст');
const key = (text: string) => new KeyboardEvent('keydown', { key: text, bubbles: true, cancelable: true });

/** A press on the text field, made now, that moves the focus there. */
function pressBody() {
  fireEvent.pointerDown(body());
  act(() => body().focus());
}

describe('keys typed before a click', () => {
  it('land in the field they were typed into, and keys made after the click where the focus went', () => {
    act(() => title().focus());
    const late = [key('e'), key('r'), key('!')];
    pressBody();
    const landed = late.map((event) => {
      act(() => void body().dispatchEvent(event));
      return event.defaultPrevented;
    });
    // Held to the title's six characters, as typing would be.
    expect(title().value).toBe('Server');
    expect(landed).toStrictEqual([true, true, true]);
    const after = key('x');
    act(() => void body().dispatchEvent(after));
    expect(after.defaultPrevented).toBe(false);
    expect(body().value).toBe('');
  });

  it('leave a press inside the same field, and keys with a modifier, alone', () => {
    act(() => title().focus());
    const late = key('e');
    const copy = new KeyboardEvent('keydown', { key: 'c', ctrlKey: true, bubbles: true, cancelable: true });
    fireEvent.pointerDown(title());
    act(() => void title().dispatchEvent(late));
    expect(late.defaultPrevented).toBe(false);
    pressBody();
    act(() => void body().dispatchEvent(copy));
    expect(copy.defaultPrevented).toBe(false);
    expect(title().value).toBe('Serv');
  });
});
