import { type RefObject, useLayoutEffect } from 'react';

/**
 * Lays a box whose height never follows its text (a line, a text area of fixed
 * rows) out on its own: its height is fixed to what it measured and its size,
 * layout and paint are contained, so a change of its text is laid out and
 * repainted within the box instead of through the column around it. Its width
 * comes from its container (a stretched flex item, a width of 100%), which must
 * leave room for the widest text it shows.
 */
export function useContainedLine(line: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const box = line.current;
    if (!box) return;
    const fit = () => {
      box.style.contain = '';
      box.style.height = '';
      box.style.height = `${box.getBoundingClientRect().height}px`;
      box.style.contain = 'strict';
    };
    fit();
    // A font that arrives later can change the line's height.
    let live = true;
    void document.fonts?.ready.then(() => {
      if (live) fit();
    });
    return () => {
      live = false;
      box.style.contain = '';
      box.style.height = '';
    };
  }, [line]);
}
