import { useLayoutEffect, type RefObject } from 'react';

// Something the player has to read or press next, scrolled just into view in
// its scrolling column: the screens' headers sit above those columns, so a
// box scrolled to its column's nearest edge lies clear of them.
let claimed = false;

/**
 * Scrolls the element into view by the least distance. The first call of a
 * commit wins: several fields that show their errors at once bring the first
 * into view, not the last.
 */
export function reveal(element: Element | null): void {
  if (!element || claimed) return;
  claimed = true;
  queueMicrotask(() => {
    claimed = false;
  });
  element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}

/**
 * Reveals the element whenever `cue` turns to a new value that is set, and
 * again at each new `attempt` while it is set: a form refused twice over for
 * the same reason shows its field both times.
 */
export function useRevealOn(ref: RefObject<Element | null>, cue: unknown, attempt?: number): void {
  useLayoutEffect(() => {
    if (cue) reveal(ref.current);
  }, [ref, cue, attempt]);
}
