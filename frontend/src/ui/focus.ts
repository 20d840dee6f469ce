// Marks focus that a key press moved through a script (a dialog wrapping Tab):
// engines differ on whether such a focus is "visible", and the ring must show.
const keyFocus = 'data-zl-key-focus';

/** Whether the element took its focus from the keyboard (the engine's focus-visible heuristic, or a wrapped Tab). */
export function focusedByKeyboard(element: Element): boolean {
  if (element.hasAttribute(keyFocus)) return true;
  try {
    return element.matches(':focus-visible');
  } catch {
    return false;
  }
}

/** Focuses `element` for a key press, with its keyboard ring until it loses the focus. */
export function focusForKey(element: HTMLElement): void {
  element.setAttribute(keyFocus, '');
  element.addEventListener('blur', () => element.removeAttribute(keyFocus), { once: true });
  element.focus();
}
