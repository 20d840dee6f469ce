import { type RefObject, useLayoutEffect } from 'react';

// Without a GPU a blurred box-shadow is blurred anew on every repaint that
// touches it, however small the change beside it. There a still shadow is
// drawn once into an image, as the stylesheet's box-shadow would draw it, and
// the element carries that image: a repaint only blends a ready bitmap.

export interface Shadow {
  x: number;
  y: number;
  blur: number;
  spread: number;
  color: string;
}

/** Reads one outer shadow as the stylesheet writes it ("0 16px 44px -14px rgba(…)"); null if it is not one. */
export function parseShadow(text: string): Shadow | null {
  const color = /rgba?\([^)]*\)|#[0-9a-f]{3,8}\b/i.exec(text)?.[0];
  if (!color) return null;
  const lengths = text.replace(color, ' ').trim().split(/\s+/);
  if (lengths.length !== 4 || lengths.some((l) => !/^-?[\d.]+(px)?$/.test(l))) return null;
  const [x, y, blur, spread] = lengths.map(parseFloat) as [number, number, number, number];
  return { x, y, blur, spread, color };
}

/** Splits a box-shadow list at its own commas, not at those inside a colour. */
export function splitShadows(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '(') depth++;
    else if (text[i] === ')') depth--;
    else if (text[i] === ',' && depth === 0) {
      parts.push(text.slice(start, i).trim());
      start = i + 1;
    }
  }
  parts.push(text.slice(start).trim());
  return parts.filter((p) => p !== '' && p !== 'none');
}

export interface DrawnShadow {
  url: string;
  /** Where the image lies, in CSS pixels from the box's top left corner. */
  left: number;
  top: number;
  width: number;
  height: number;
}

function roundedPath(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, radius: number) {
  const r = Math.max(0, Math.min(radius, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

/**
 * Draws the outer shadows of a box of `width` × `height` with corners of
 * `radius` as box-shadow does (the first one on top), at `scale` device pixels
 * per CSS pixel; null when none falls anywhere.
 */
export function drawShadows(
  width: number,
  height: number,
  radius: number,
  shadows: readonly Shadow[],
  scale: number,
  { coverBox = false } = {},
): DrawnShadow | null {
  // Each shadow's shape: the box moved by the offset and grown by the spread,
  // its corners grown (or shrunk) with it.
  const shapes = shadows
    .map((s) => ({
      s,
      x: s.x - s.spread,
      y: s.y - s.spread,
      w: width + 2 * s.spread,
      h: height + 2 * s.spread,
      r: radius > 0 ? Math.max(0, radius + s.spread) : 0,
    }))
    .filter((shape) => shape.w > 0 && shape.h > 0);
  if (shapes.length === 0) return null;
  // The blur is a Gaussian of half the blur radius; the image ends one blur
  // radius out, where the browser's own shadow ends too: what lies beyond is
  // under two levels, and a larger image repaints more of what lies beneath.
  // `coverBox` makes it reach over the whole box as well, where the box
  // overhangs the shadows.
  const edges = coverBox ? [{ x: 0, y: 0, w: width, h: height, s: { blur: 0 } }] : [];
  const reach = [...shapes, ...edges];
  const left = Math.floor(Math.min(...reach.map((p) => p.x - p.s.blur)));
  const top = Math.floor(Math.min(...reach.map((p) => p.y - p.s.blur)));
  const right = Math.ceil(Math.max(...reach.map((p) => p.x + p.w + p.s.blur)));
  const bottom = Math.ceil(Math.max(...reach.map((p) => p.y + p.h + p.s.blur)));
  const box = { w: right - left, h: bottom - top };
  const canvas = document.createElement('canvas');
  canvas.width = Math.ceil(box.w * scale);
  canvas.height = Math.ceil(box.h * scale);
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  // Only the shadow falls on the canvas: the shape itself lies beyond its left
  // edge. A canvas shadow ignores the transform, so all is in device pixels.
  const away = canvas.width + 8;
  for (const shape of [...shapes].reverse()) {
    ctx.shadowColor = shape.s.color;
    ctx.shadowBlur = shape.s.blur * scale;
    ctx.shadowOffsetX = away;
    roundedPath(
      ctx,
      (shape.x - left) * scale - away,
      (shape.y - top) * scale,
      shape.w * scale,
      shape.h * scale,
      shape.r * scale,
    );
    ctx.fill();
  }
  // An outer shadow is not drawn under its own box.
  ctx.shadowColor = 'transparent';
  ctx.globalCompositeOperation = 'destination-out';
  roundedPath(ctx, -left * scale, -top * scale, width * scale, height * scale, radius * scale);
  ctx.fill();
  return { url: canvas.toDataURL(), left, top, width: box.w, height: box.h };
}

/** A pill's outer shadow drawn once for every width: its two ends as drawn, the stretch between them widened. */
export interface DrawnPillShadow {
  url: string;
  /** How far the image reaches out of the pill, in CSS pixels: top, right, bottom, left. */
  outset: [number, number, number, number];
  /** The widths of the image's left and right ends, in CSS pixels, kept as drawn. */
  ends: [number, number];
}

/**
 * Draws the outer shadow of a pill `height` tall, as drawShadows does, about a
 * pill just wide enough that between its two rounded ends, with the blur
 * around them, lies a stretch where the shadow no longer changes across: that
 * stretch widened draws the shadow of a pill of any greater width.
 */
export function drawPillShadow(height: number, shadow: Shadow, scale: number): DrawnPillShadow | null {
  // A canvas blur is a Gaussian of half the blur radius: beyond three of those its edge adds nothing seen.
  const reach = 1.5 * shadow.blur;
  const width = Math.ceil(height + 2 * reach + 2 * Math.abs(shadow.x)) + 4;
  const image = drawShadows(width, height, height / 2, [shadow], scale);
  if (!image) return null;
  // The shadow's own pill: moved by the offset, grown by the spread, its ends round.
  const [from, to, radius] = [shadow.x - shadow.spread, shadow.x + width + shadow.spread, height / 2 + shadow.spread];
  const right = image.left + image.width;
  return {
    url: image.url,
    outset: [-image.top, right - width, image.top + image.height - height, -image.left],
    ends: [Math.ceil(from + radius + reach - image.left), Math.ceil(right - (to - radius - reach))],
  };
}

/** Whether the window is drawn without a GPU and the style draws blurred shadows (glass, space). */
function drawsShadowsInSoftware(): boolean {
  const root = document.documentElement;
  return root.dataset.zlDrawing === 'software' && root.dataset.style !== 'flat' && root.dataset.style !== 'pixel';
}

// The image is drawn once the box has kept its size and shadow this long: a
// drawing (and its encoding) takes tens of milliseconds, which a screen's
// entrance or a resize drag should not wait on; meanwhile the live shadow shows.
const quietMs = 700;

/**
 * Without a GPU, draws the element's outer box-shadows once into an image that
 * it carries beneath itself (see [data-shadow-drawn]); its inset shadows stay
 * as they are. Redrawn when the element's size or shadow changes: with `look`
 * (whatever decides its shadow), or with the window's style or accent. An
 * element that clips what overflows it would clip the image: it keeps its live
 * shadow.
 */
export function useDrawnShadowWithoutGpu(element: RefObject<HTMLElement | null>, look: string): void {
  useLayoutEffect(() => {
    const box = element.current;
    if (!box || document.documentElement.dataset.zlDrawing !== 'software') return;
    let drawnFor = '';
    let timer: ReturnType<typeof setTimeout> | null = null;
    // The live shadows and what decides the image, read with the image taken away.
    const readLive = () => {
      box.removeAttribute('data-shadow-drawn');
      const style = getComputedStyle(box);
      const on = drawsShadowsInSoftware() && style.overflowX === 'visible' && style.overflowY === 'visible';
      const key = [on, box.offsetWidth, box.offsetHeight, style.boxShadow, style.borderTopLeftRadius].join('|');
      return { style, on, key };
    };
    const draw = () => {
      timer = null;
      const { style, on, key } = readLive();
      drawnFor = key;
      if (!on) return;
      const shadows = splitShadows(style.boxShadow);
      const inset = shadows.filter((s) => /\binset\b/.test(s));
      const outer = shadows.filter((s) => !/\binset\b/.test(s)).map(parseShadow);
      if (outer.length === 0 || outer.some((s) => s === null)) return;
      const [width, height] = [box.offsetWidth, box.offsetHeight];
      const image = drawShadows(width, height, parseFloat(style.borderTopLeftRadius) || 0, outer as Shadow[], window.devicePixelRatio || 1, {
        coverBox: true,
      });
      if (!image) return;
      // The image spans the box and reaches out of it by these outsets: it is
      // drawn as ink overflow, so it scrolls nothing, as the live shadow.
      const outset = [-image.top, image.left + image.width - width, image.top + image.height - height, -image.left];
      box.style.setProperty('--shadow-image', `url(${image.url})`);
      box.style.setProperty('--shadow-outset', outset.map((o) => `${o}px`).join(' '));
      // The layer takes the box's border box; it is placed from the padding box.
      box.style.setProperty('--shadow-left', `${-box.clientLeft}px`);
      box.style.setProperty('--shadow-top', `${-box.clientTop}px`);
      box.style.setProperty('--shadow-width', `${width}px`);
      box.style.setProperty('--shadow-height', `${height}px`);
      box.style.setProperty('--shadow-inset', inset.length > 0 ? inset.join(', ') : 'none');
      box.setAttribute('data-shadow-drawn', '');
    };
    // A change keeps the image if nothing it depends on changed; otherwise the
    // live shadow shows until the box has been quiet a while.
    const changed = () => {
      const had = box.hasAttribute('data-shadow-drawn');
      const { key } = readLive();
      if (key === drawnFor && had) {
        box.setAttribute('data-shadow-drawn', '');
        return;
      }
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(draw, quietMs);
    };
    changed();
    const resized = new ResizeObserver(changed);
    resized.observe(box);
    const restyled = new MutationObserver(changed);
    restyled.observe(document.documentElement, { attributes: true, attributeFilter: ['data-style', 'style'] });
    return () => {
      if (timer !== null) clearTimeout(timer);
      resized.disconnect();
      restyled.disconnect();
      box.removeAttribute('data-shadow-drawn');
    };
  }, [element, look]);
}
