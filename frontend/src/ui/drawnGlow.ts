import { type RefObject, useLayoutEffect } from 'react';

// Without a GPU each step of PLAY's breathing repaints its glow layers, and a
// blurred box-shadow is blurred anew on every repaint. There each layer's
// shadow is drawn once into an image, as the stylesheet's box-shadow would
// draw it, and the layer carries that image: a step only blends a ready bitmap.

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

export interface DrawnShadow {
  url: string;
  /** Where the image lies, in CSS pixels from the pill's top left corner. */
  left: number;
  top: number;
  width: number;
  height: number;
}

function pillPath(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number) {
  const r = Math.max(0, Math.min(w, h) / 2);
  ctx.beginPath();
  if (w >= h) {
    ctx.arc(x + r, y + r, r, Math.PI / 2, (3 * Math.PI) / 2);
    ctx.arc(x + w - r, y + r, r, (3 * Math.PI) / 2, Math.PI / 2);
  } else {
    ctx.arc(x + r, y + r, r, Math.PI, 0);
    ctx.arc(x + r, y + h - r, r, 0, Math.PI);
  }
  ctx.closePath();
}

/** Draws the outer shadow of a pill of `width` × `height` as box-shadow does, at `scale` device pixels per CSS pixel. */
export function drawPillShadow(width: number, height: number, shadow: Shadow, scale: number): DrawnShadow | null {
  // The shadow's shape: the pill moved by the offset and grown by the spread.
  const shape = {
    x: shadow.x - shadow.spread,
    y: shadow.y - shadow.spread,
    w: width + 2 * shadow.spread,
    h: height + 2 * shadow.spread,
  };
  // The blur is a Gaussian of half the blur radius; the image ends one blur
  // radius out, where the browser's own shadow ends too: what lies beyond is
  // under two levels, and a larger image repaints more of what lies beneath.
  const reach = shadow.blur;
  const left = Math.floor(shape.x - reach);
  const top = Math.floor(shape.y - reach);
  const box = { w: Math.ceil(shape.x + shape.w + reach) - left, h: Math.ceil(shape.y + shape.h + reach) - top };
  const canvas = document.createElement('canvas');
  canvas.width = Math.ceil(box.w * scale);
  canvas.height = Math.ceil(box.h * scale);
  const ctx = canvas.getContext('2d');
  if (!ctx || shape.w <= 0 || shape.h <= 0) return null;
  // Only the shadow falls on the canvas: the shape itself lies beyond its left
  // edge. A canvas shadow ignores the transform, so all is in device pixels.
  const away = canvas.width + 8;
  ctx.shadowColor = shadow.color;
  ctx.shadowBlur = shadow.blur * scale;
  ctx.shadowOffsetX = away;
  pillPath(ctx, (shape.x - left) * scale - away, (shape.y - top) * scale, shape.w * scale, shape.h * scale);
  ctx.fill();
  // An outer shadow is not drawn under its own box.
  ctx.shadowColor = 'transparent';
  ctx.globalCompositeOperation = 'destination-out';
  pillPath(ctx, -left * scale, -top * scale, width * scale, height * scale);
  ctx.fill();
  return { url: canvas.toDataURL(), left, top, width: box.w, height: box.h };
}

/**
 * Without a GPU, gives each `.play-btn__glow` layer of the button its shadow
 * (the layer's --glow-shadow) as a drawn image, redrawn when the button's size
 * changes. The layers cover the button's border box.
 */
export function useDrawnGlowsWithoutGpu(button: RefObject<HTMLElement | null>, on: boolean): void {
  useLayoutEffect(() => {
    const pill = button.current;
    if (!on || !pill || document.documentElement.dataset.zlDrawing !== 'software') return;
    let drawnFor = '';
    const draw = () => {
      const [width, height] = [pill.offsetWidth, pill.offsetHeight];
      if (`${width}x${height}` === drawnFor) return;
      drawnFor = `${width}x${height}`;
      for (const layer of pill.querySelectorAll<HTMLElement>('.play-btn__glow')) {
        const shadow = parseShadow(getComputedStyle(layer).getPropertyValue('--glow-shadow'));
        const image = shadow && drawPillShadow(width, height, shadow, window.devicePixelRatio || 1);
        if (!image) continue;
        // The layer is placed from the button's padding box, inside its border.
        layer.style.setProperty('--glow-image', `url(${image.url})`);
        layer.style.setProperty('--glow-left', `${image.left - pill.clientLeft}px`);
        layer.style.setProperty('--glow-top', `${image.top - pill.clientTop}px`);
        layer.style.setProperty('--glow-width', `${image.width}px`);
        layer.style.setProperty('--glow-height', `${image.height}px`);
        layer.dataset.drawn = '';
      }
    };
    draw();
    const watcher = new ResizeObserver(draw);
    watcher.observe(pill);
    return () => watcher.disconnect();
  }, [button, on]);
}
