import { type RefObject, useLayoutEffect } from 'react';
import { drawPillShadow, parseShadow } from './drawnShadows';

// Without a GPU each step of PLAY's breathing repaints its glow layers, and a
// blurred box-shadow is blurred anew on every repaint. There each layer's
// shadow is drawn once into an image (drawnShadows.ts) and the layer carries
// that image: a step only blends a ready bitmap.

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
