// Busy marks of actions under keys: a key is busy from its press until the page
// has drawn its result, and only then takes a press again.
import { act, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useBusyKeys } from '../../src/ui/useBusyKeys';

type Hook = ReturnType<typeof useBusyKeys>;

function arrange() {
  const hook: { current: Hook | null } = { current: null };
  const settle: Record<string, () => void> = {};
  const started: string[] = [];
  function Probe() {
    const keys = useBusyKeys();
    hook.current = keys;
    return (
      <>
        {['a', 'b'].map((key) => (
          <button key={key} disabled={keys.busy.has(key)}>
            {key}
          </button>
        ))}
      </>
    );
  }
  render(<Probe />);
  // Starts the key's action; it runs until `settle[key]` is called.
  const press = (key: string) =>
    void hook.current!.once(key, () => {
      started.push(key);
      return new Promise<void>((resolve) => (settle[key] = resolve));
    });
  const shownBusy = () => ['a', 'b'].filter((key) => (screen.getByRole('button', { name: key }) as HTMLButtonElement).disabled);
  return { press, settle, started, shownBusy };
}

// Lets the settled action's own ending run, as it would before the next redraw.
const endings = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

describe('useBusyKeys', () => {
  it('a key is busy until its result is drawn, and a second press meanwhile starts nothing', async () => {
    const { press, settle, started, shownBusy } = arrange();
    act(() => {
      press('a');
      press('a');
    });
    expect(started).toStrictEqual(['a']);
    expect(shownBusy()).toStrictEqual(['a']);
    await act(async () => {
      settle.a!();
      await endings();
      // Pressed before the redraw: still the same action's press.
      press('a');
    });
    expect(started).toStrictEqual(['a']);
    expect(shownBusy()).toStrictEqual([]);
    act(() => press('a'));
    expect(started).toStrictEqual(['a', 'a']);
  });

  it('a key that ends as another starts before the redraw is not shown busy while the other runs', async () => {
    const { press, settle, started, shownBusy } = arrange();
    act(() => press('a'));
    await act(async () => {
      settle.a!();
      await endings();
      press('b');
    });
    expect(started).toStrictEqual(['a', 'b']);
    expect(shownBusy()).toStrictEqual(['b']);
    // The ended key takes presses again while the other still runs.
    act(() => press('a'));
    expect(started).toStrictEqual(['a', 'b', 'a']);
    expect(shownBusy()).toStrictEqual(['a', 'b']);
    await act(async () => {
      settle.b!();
      settle.a!();
      await endings();
    });
    expect(shownBusy()).toStrictEqual([]);
  });
});
