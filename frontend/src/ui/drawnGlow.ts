import { type RefObject, useLayoutEffect } from 'react';
import { type DrawnPillShadow, drawPillShadow, parseShadow } from './drawnShadows';

// Without a GPU each step of PLAY's breathing repaints its glow layers, and a
// blurred box-shadow is blurred anew on every repaint. There each layer's
// shadow is drawn once into an image (drawnShadows.ts) and the layer carries
// that image: a step only blends a ready bitmap.
//
// The image fits the pill at any width, so the pill's width changing (its
// lines change as it is pressed) never hands a layer a new image: WebKit
// loads an image after the frame that sets it, and the glow would blink out.
// So the image is the layer's own declared border image source, never a
// custom property's: WebKit reads a url() given through var() anew, and loads it anew,
// each time it works out the layer's style again, as it does whenever an
// inherited value around it changes (a panel's drawn shadow, the root's marks).

// A layer comes back whenever PLAY goes back to breathing: its image is drawn
// once per height and shadow, not once per return.
const drawn = new Map<string, DrawnPillShadow | null>();
const drawnKept = 24;

function drawnFor(height: number, shadowText: string, scale: number): DrawnPillShadow | null {
  const key = `${height}@${scale} ${shadowText}`;
  if (!drawn.has(key)) {
    const shadow = parseShadow(shadowText);
    drawn.set(key, shadow && drawPillShadow(height, shadow, scale));
    if (drawn.size > drawnKept) drawn.delete(drawn.keys().next().value!);
  }
  return drawn.get(key)!;
}

const px = (values: readonly number[]) => values.map((v) => `${v}px`).join(' ');

/**
 * Without a GPU, gives a `.play-btn__glow` layer its shadow (the layer's
 * --glow-shadow) as a drawn image, redrawn when the pill's height changes. The
 * layer's parent covers the pill's border box, as the layer does undrawn.
 */
export function useDrawnGlowWithoutGpu(layer: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const glow = layer.current;
    const box = glow?.parentElement;
    if (!glow || !box || document.documentElement.dataset.zlDrawing !== 'software') return;
    const shadowText = getComputedStyle(glow).getPropertyValue('--glow-shadow').trim();
    let drawnHeight = -1;
    const draw = () => {
      if (box.offsetHeight === drawnHeight) return;
      drawnHeight = box.offsetHeight;
      const scale = window.devicePixelRatio || 1;
      const image = drawnFor(drawnHeight, shadowText, scale);
      if (!image) return;
      const [left, right] = image.ends;
      glow.style.borderImageSource = `url(${image.url})`;
      // The ends as the image's own pixels (the slice) and as CSS pixels on the page.
      glow.style.setProperty('--glow-slice', `0 ${right * scale} 0 ${left * scale}`);
      glow.style.setProperty('--glow-ends', px([0, right, 0, left]));
      glow.style.setProperty('--glow-outset', px(image.outset));
      glow.dataset.drawn = '';
    };
    draw();
    const watcher = new ResizeObserver(draw);
    watcher.observe(box);
    return () => watcher.disconnect();
  }, [layer]);
}
