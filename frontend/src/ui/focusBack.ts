import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';

/**
 * A control that turns disabled while it holds the focus (a field whose form
 * sends what Enter sent) loses the focus to the page, and the keys typed next
 * land nowhere. Enabled again, it takes the focus back, unless the player has
 * put it elsewhere meanwhile.
 */
export function useFocusBackWhenEnabled(ref: RefObject<HTMLElement | null>, disabled: boolean): void {
  const lost = useRef(false);
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const left = () => {
      lost.current = element.matches(':disabled');
    };
    element.addEventListener('blur', left);
    return () => element.removeEventListener('blur', left);
  }, [ref]);
  useLayoutEffect(() => {
    const element = ref.current;
    if (disabled || !element || !lost.current) return;
    lost.current = false;
    const now = document.activeElement;
    if (now === null || now === document.body) element.focus();
  }, [ref, disabled]);
}
