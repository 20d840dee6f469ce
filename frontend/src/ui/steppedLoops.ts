import { useEffect } from 'react';
import { motionIdleClass, motionWorkClass } from '../store/hooks';

// Without a GPU the window paints every frame on the CPU, and each frame costs
// about the same however little changed in it. There the endless loops do not
// run at the display's rate: a tick moves them together, eight times a second
// (each step repaints, so fewer steps cost less; fewer would read as jerks),
// so they share a frame. The decor's loops (bats at the top, the pumpkin at the
// bottom) lie far from the widgets': a frame that changes many places far
// apart repaints one box around all of them, nearly the whole window, so the
// two groups take turns, half a step apart. The stylesheet still says which
// loops hold (an idle window, a modal over them): a loop it pauses is not moved.

const halfStepMs = 62.5;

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

function inDecor(animation: CSSAnimation): boolean {
  const target = (animation.effect as KeyframeEffect | null)?.target;
  return !!target?.closest('.aurora, .space-sky, .halloween');
}

/** Steps every endless loop of the page, the decor's and the widgets' in turn; returns the stop. */
export function stepLoopsTogether(): () => void {
  const lastMoved = [0, 0];
  let decorTurn = false;
  let timer: ReturnType<typeof setInterval> | null = null;
  const root = document.documentElement;
  const step = () => {
    const decor = decorTurn;
    decorTurn = !decorTurn;
    const now = performance.now();
    const group = decor ? 1 : 0;
    const elapsed = now - lastMoved[group]!;
    lastMoved[group] = now;
    // Read every state before moving any loop: a move invalidates the styles.
    const moving = endlessCssAnimations().filter((animation) => {
      if (animation.playState !== 'paused') animation.pause();
      return inDecor(animation) === decor && !heldByStylesheet(animation);
    });
    for (const animation of moving) animation.currentTime = Number(animation.currentTime ?? 0) + elapsed;
  };
  // An idle window with no work in progress holds every loop (the stylesheet's
  // rule): the tick stops until it is back in use, so an idle page wakes for nothing.
  const follow = () => {
    const held = root.classList.contains(motionIdleClass) && !root.classList.contains(motionWorkClass);
    if (held && timer !== null) {
      clearInterval(timer);
      timer = null;
    } else if (!held && timer === null) {
      lastMoved.fill(performance.now());
      timer = setInterval(step, halfStepMs);
    }
  };
  const watch = new MutationObserver(follow);
  watch.observe(root, { attributes: true, attributeFilter: ['class'] });
  follow();
  return () => {
    watch.disconnect();
    if (timer !== null) clearInterval(timer);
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
