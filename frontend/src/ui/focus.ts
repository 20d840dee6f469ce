/** Whether the element took its focus from the keyboard (the engine's focus-visible heuristic). */
export function focusedByKeyboard(element: Element): boolean {
  try {
    return element.matches(':focus-visible');
  } catch {
    return false;
  }
}
