// When the page falls behind the typing, the web view hands it a click ahead
// of keys typed before it: the click moves the focus on, and those keys would
// land in the next field. Each event carries the moment it was made, so a key
// made before the press that moved the focus out of a text field goes back
// into that field, where it was typed.

type TextBox = HTMLInputElement | HTMLTextAreaElement;

const isTextBox = (el: Element | null): el is TextBox =>
  el instanceof HTMLTextAreaElement || (el instanceof HTMLInputElement && el.selectionStart !== null);

/** Types `text` into `box` at its caret as the player would: the page sees an input event. */
function typeInto(box: TextBox, text: string): void {
  if (box.disabled || box.readOnly) return;
  if (box.maxLength >= 0 && box.value.length >= box.maxLength) return;
  box.setRangeText(text, box.selectionStart ?? box.value.length, box.selectionEnd ?? box.value.length, 'end');
  box.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: text }));
}

export function keepKeysInOrder(doc: Document = document): () => void {
  // The last press that took the focus out of a text field: when, and from which.
  let left: { at: number; from: TextBox } | null = null;
  const pressed = (event: Event) => {
    const from = doc.activeElement;
    left = isTextBox(from) && event.target !== from ? { at: event.timeStamp, from } : null;
  };
  const typed = (event: KeyboardEvent) => {
    if (!left) return;
    if (event.timeStamp >= left.at) {
      left = null;
      return;
    }
    const printable = event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey;
    if (!printable || !left.from.isConnected || event.isComposing) return;
    event.preventDefault();
    event.stopPropagation();
    typeInto(left.from, event.key);
  };
  doc.addEventListener('pointerdown', pressed, true);
  doc.addEventListener('keydown', typed, true);
  return () => {
    doc.removeEventListener('pointerdown', pressed, true);
    doc.removeEventListener('keydown', typed, true);
  };
}
