import { type RefObject, useLayoutEffect } from 'react';

// A box cut to its first lines (line-clamp) still lays out and paints the
// lines after them, clipped at its bottom. With a line height below the
// font's own (1.1 under PLAY), the letters of the first hidden line reach up
// past their line's top, into the box, and show as marks under its last line.
// There the box's painting stops where those letters begin.

let measuring: CanvasRenderingContext2D | null = null;

/** How far the letters of `text` reach above the top of their line in `box`'s font and line height, in CSS pixels. */
function reachAboveLine(box: HTMLElement, text: string): number {
  measuring ??= document.createElement('canvas').getContext('2d');
  if (!measuring) return 0;
  const style = getComputedStyle(box);
  const lineHeight = parseFloat(style.lineHeight);
  if (!Number.isFinite(lineHeight)) return 0;
  measuring.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  const m = measuring.measureText(text);
  // The baseline stands half the leading below the line's top, then the font's ascent.
  const baseline = (lineHeight - m.fontBoundingBoxAscent - m.fontBoundingBoxDescent) / 2 + m.fontBoundingBoxAscent;
  return Math.max(0, m.actualBoundingBoxAscent - baseline);
}

/** Keeps the lines `box` cuts away out of sight, in whatever font its style draws `text`. */
export function useClampedLines(box: RefObject<HTMLElement | null>, text: string | undefined): void {
  useLayoutEffect(() => {
    const shown = box.current;
    if (!shown || !text) return;
    const fit = () => {
      const cut = shown.scrollHeight > shown.clientHeight;
      const reach = cut ? reachAboveLine(shown, text) : 0;
      shown.style.clipPath = reach > 0 ? `inset(0 0 ${Math.ceil(reach)}px 0)` : '';
    };
    fit();
    // The lines change with the box's width, a font that arrives later and the window's style.
    const resized = new ResizeObserver(fit);
    resized.observe(shown);
    const restyled = new MutationObserver(fit);
    restyled.observe(document.documentElement, { attributes: true, attributeFilter: ['data-style'] });
    let live = true;
    void document.fonts?.ready.then(() => {
      if (live) fit();
    });
    return () => {
      live = false;
      resized.disconnect();
      restyled.disconnect();
      shown.style.clipPath = '';
    };
  }, [box, text]);
}
