import { useEffect } from 'react';

// Without a GPU the window paints every frame on the CPU, and each frame costs
// about the same however little changed in it. There the endless loops do not
// run at the display's rate: one tick moves them all together, ten times a
// second, so they share one frame. The stylesheet still says which loops hold
// (an idle window, a modal over them): a loop it pauses is not moved.

const stepMs = 100;

function endlessCssAnimations(): CSSAnimation[] {
  return document
    .getAnimations()
    .filter((a): a is CSSAnimation => a instanceof CSSAnimation && a.effect?.getTiming().iterations === Infinity);
}

/** Whether the stylesheet pauses this animation of its element. */
function heldByStylesheet(animation: CSSAnimation): boolean {
  const target = (animation.effect as KeyframeEffect | null)?.target;
  if (!target) return true;
  const style = getComputedStyle(target);
  const names = style.animationName.split(',').map((n) => n.trim());
  const states = style.animationPlayState.split(',').map((s) => s.trim());
  const at = names.indexOf(animation.animationName);
  // The play states repeat when there are fewer of them than names.
  return states[(at < 0 ? 0 : at) % states.length] === 'paused';
}

/** Steps every endless loop of the page together; returns the stop. */
export function stepLoopsTogether(): () => void {
  let last = performance.now();
  const timer = setInterval(() => {
    const now = performance.now();
    const elapsed = now - last;
    last = now;
    // Read every state before moving any loop: a move invalidates the styles.
    const moving = endlessCssAnimations().filter((animation) => {
      if (animation.playState !== 'paused') animation.pause();
      return !heldByStylesheet(animation);
    });
    for (const animation of moving) animation.currentTime = Number(animation.currentTime ?? 0) + elapsed;
  }, stepMs);
  return () => {
    clearInterval(timer);
    for (const animation of endlessCssAnimations()) if (!heldByStylesheet(animation)) animation.play();
  };
}

/** Steps the loops together while the window draws without a GPU. */
export function useSteppedLoopsWithoutGpu(): void {
  useEffect(() => {
    if (document.documentElement.dataset.zlDrawing !== 'software') return;
    return stepLoopsTogether();
  }, []);
}
