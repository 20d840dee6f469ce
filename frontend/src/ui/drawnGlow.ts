import { type RefObject, useLayoutEffect } from 'react';
import { type DrawnShadow, drawPillShadow, parseShadow } from './drawnShadows';

// Without a GPU each step of PLAY's breathing repaints its glow layers, and a
// blurred box-shadow is blurred anew on every repaint. There each layer's
// shadow is drawn once into an image (drawnShadows.ts) and the layer carries
// that image: a step only blends a ready bitmap.

// A layer comes back whenever PLAY goes back to breathing: its image is drawn
// once per size and shadow, not once per return. PLAY takes few sizes.
const drawn = new Map<string, DrawnShadow | null>();
const drawnKept = 24;

function drawnFor(width: number, height: number, shadowText: string, scale: number): DrawnShadow | null {
  const key = `${width}x${height}@${scale} ${shadowText}`;
  if (!drawn.has(key)) {
    const shadow = parseShadow(shadowText);
    drawn.set(key, shadow && drawPillShadow(width, height, shadow, scale));
    if (drawn.size > drawnKept) drawn.delete(drawn.keys().next().value!);
  }
  return drawn.get(key)!;
}

/**
 * Without a GPU, gives a `.play-btn__glow` layer its shadow (the layer's
 * --glow-shadow) as a drawn image, redrawn when the pill's size changes. The
 * layer's parent covers the pill's border box, as the layer does undrawn.
 */
export function useDrawnGlowWithoutGpu(layer: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const glow = layer.current;
    const box = glow?.parentElement;
    if (!glow || !box || document.documentElement.dataset.zlDrawing !== 'software') return;
    const shadowText = getComputedStyle(glow).getPropertyValue('--glow-shadow').trim();
    let drawnSize = '';
    const draw = () => {
      const [width, height] = [box.offsetWidth, box.offsetHeight];
      if (`${width}x${height}` === drawnSize) return;
      drawnSize = `${width}x${height}`;
      const image = drawnFor(width, height, shadowText, window.devicePixelRatio || 1);
      if (!image) return;
      glow.style.setProperty('--glow-image', `url(${image.url})`);
      glow.style.setProperty('--glow-left', `${image.left}px`);
      glow.style.setProperty('--glow-top', `${image.top}px`);
      glow.style.setProperty('--glow-width', `${image.width}px`);
      glow.style.setProperty('--glow-height', `${image.height}px`);
      glow.dataset.drawn = '';
    };
    draw();
    const watcher = new ResizeObserver(draw);
    watcher.observe(box);
    return () => watcher.disconnect();
  }, [layer]);
}
