// What jsdom lacks and the components rely on. Only small, inert stand-ins:
// layout, canvas drawing and media behaviour are checked in the real browser.
import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';
import { MotionGlobalConfig } from 'framer-motion';

// No test here watches motion (the browser checks do): the motion library jumps
// to each animation's end, so a dialog that leaves is gone on the next frame, and
// `waitFor` waits as long as a busy machine needs.
MotionGlobalConfig.skipAnimations = true;
configure({ asyncUtilTimeout: 10_000 });

class InertObserver {
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
  takeRecords(): [] {
    return [];
  }
}

function installDomStandIns(): void {
  if (!window.matchMedia) {
    window.matchMedia = (query: string): MediaQueryList => ({
      matches: false,
      media: query,
      onchange: null,
      addListener: () => undefined,
      removeListener: () => undefined,
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
      dispatchEvent: () => false,
    });
  }
  if (!('ResizeObserver' in window)) Object.assign(window, { ResizeObserver: InertObserver });
  if (!('IntersectionObserver' in window)) Object.assign(window, { IntersectionObserver: InertObserver });

  const element = Element.prototype;
  element.setPointerCapture ??= () => undefined;
  element.releasePointerCapture ??= () => undefined;
  element.hasPointerCapture ??= () => false;
  element.scrollIntoView ??= () => undefined;
  window.scrollTo = () => undefined;

  // jsdom has no 2D canvas; answer "no context" quietly instead of logging an error.
  HTMLCanvasElement.prototype.getContext = (() => null) as typeof HTMLCanvasElement.prototype.getContext;
}

// Files that run in the node environment (real FormData, loopback servers) have no DOM.
if (typeof window !== 'undefined') {
  installDomStandIns();
  afterEach(() => {
    cleanup();
    delete window.__ZL__;
  });
}
