import type { KeyboardEvent } from 'react';

/**
 * An Enter the player gives the form. The Enter that confirms an input
 * method's composition is the input method's own: engines mark it as composing,
 * or (WebKit, once the composition has ended) with the key code 229.
 */
export function isFormEnter(event: KeyboardEvent): boolean {
  return event.key === 'Enter' && !event.nativeEvent.isComposing && event.keyCode !== 229;
}
