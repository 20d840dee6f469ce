import { useEffect, type RefObject } from 'react';
import { focusForKey } from './focus';

const tabbableSelector = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

/** The elements inside `container` that Tab can reach, in document order. */
function tabbablesIn(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(tabbableSelector)).filter(
    (el) => el.tabIndex >= 0 && !el.closest('[inert]'),
  );
}

/**
 * While a modal layer is up, every other child of `root` is inert: nothing behind
 * it can take the focus, a click or a key. `keep` selects the layers that stay live
 * (the modal itself and the toasts, which report the modal's own failures).
 */
export function useInertOutside(root: RefObject<HTMLElement | null>, keep: string | null) {
  useEffect(() => {
    const host = root.current;
    if (!host || keep === null) return;
    const marked = new Set<Element>();
    const apply = () => {
      for (const child of Array.from(host.children)) {
        if (child.matches(keep) || marked.has(child) || child.hasAttribute('inert')) continue;
        child.setAttribute('inert', '');
        marked.add(child);
      }
    };
    apply();
    // Layers that mount later (the update overlay, the Halloween decor) are caught too.
    const watcher = new MutationObserver(apply);
    watcher.observe(host, { childList: true });
    return () => {
      watcher.disconnect();
      for (const child of marked) child.removeAttribute('inert');
    };
  }, [root, keep]);
}

/**
 * A dialog that takes the focus when it opens, keeps Tab and Shift+Tab inside
 * itself and hands the focus back to where it was when it closes.
 */
export function useDialogFocus(dialog: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const box = dialog.current;
    if (!box) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    (tabbablesIn(box)[0] ?? box).focus();

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Tab') return;
      const stops = tabbablesIn(box);
      const first = stops[0];
      const last = stops[stops.length - 1];
      if (!first || !last) {
        event.preventDefault();
        box.focus();
        return;
      }
      const at = document.activeElement;
      const inside = at instanceof Node && box.contains(at);
      if (event.shiftKey && (!inside || at === first || at === box)) {
        event.preventDefault();
        focusForKey(last);
      } else if (!event.shiftKey && (!inside || at === last)) {
        event.preventDefault();
        focusForKey(first);
      }
    };
    // On the document, so a focus that slipped out (a click on the backdrop) is brought back too.
    document.addEventListener('keydown', onKeyDown, true);
    return () => {
      document.removeEventListener('keydown', onKeyDown, true);
      if (before && before.isConnected && !before.closest('[inert]')) before.focus();
    };
  }, [dialog]);
}
