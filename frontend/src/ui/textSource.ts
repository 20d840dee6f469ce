import { useEffect, useMemo, useRef, type ChangeEvent, type RefObject } from 'react';

/**
 * A text that a field shows without rendering it: what it is now, and a way
 * to hear that it changed. A key typed into such a field renders nothing in
 * React; it only hands the typed text on, and the page takes the key in a
 * fraction of what a render costs (without a GPU a render's script is most of
 * what a key costs).
 */
export interface TextSource {
  read: () => string;
  /** Calls `changed` after every change of what `read` may answer; returns how to stop. */
  follow: (changed: () => void) => () => void;
}

type TextControl = HTMLInputElement | HTMLTextAreaElement;

/**
 * The props that show `value` in the text control `element` and hand each
 * change the player types to `handOn`. A string is React's controlled value.
 * A source is shown by setting the control's own text whenever the source's
 * differs from it: when something else changes it (a form put back or
 * emptied), and after each change the player typed has been handed on, so
 * that a text the source refused or changed shows as the source holds it.
 */
export function useShownText(
  element: RefObject<TextControl | null>,
  value: string | TextSource,
  handOn: (text: string) => void,
) {
  const source = typeof value === 'string' ? null : value;
  useEachText(source, (text) => showIn(element.current, text));
  const onChange = (event: ChangeEvent<TextControl>) => {
    handOn(event.target.value);
    if (source) showIn(element.current, source.read());
  };
  if (!source) return { value: value as string, onChange };
  return { defaultValue: source.read(), onChange };
}

function showIn(control: TextControl | null, text: string) {
  if (control && control.value !== text) control.value = text;
}

/** Calls `show` with the source's text now and after each of its changes. */
function useEachText(source: TextSource | null, show: (text: string) => void) {
  const latest = useRef(show);
  latest.current = show;
  useEffect(() => {
    if (!source) return;
    const update = () => latest.current(source.read());
    update();
    return source.follow(update);
  }, [source]);
}

/**
 * Keeps the text of `element`, rendered once as `text(source.read())`, in step
 * with the source without rendering: a counter beside a field that follows its
 * every key. The element holds that one text and nothing else.
 */
export function useFollowedText(
  element: RefObject<HTMLElement | null>,
  source: TextSource,
  text: (value: string) => string,
): string {
  useEachText(source, (value) => {
    const node = element.current?.firstChild;
    const next = text(value);
    // The text node React rendered is kept, so that a later render of the
    // element changes the same node.
    if (node instanceof Text && node.nodeValue !== next) node.nodeValue = next;
  });
  return text(source.read());
}

/**
 * The placeholder of the text control `element`: a string as rendered, or a
 * source's text kept in step without rendering.
 */
export function useFollowedPlaceholder(
  element: RefObject<TextControl | null>,
  placeholder: string | TextSource | undefined,
): string | undefined {
  const source = typeof placeholder === 'object' ? placeholder : null;
  useEachText(source, (text) => {
    const control = element.current;
    if (control && control.placeholder !== text) control.placeholder = text;
  });
  return source ? source.read() : (placeholder as string | undefined);
}

/** How long the typing elsewhere pauses before a text that follows it shows again. */
export const followQuietMs = 120;

/**
 * `shown`, a text that follows what is typed into another field (`typed`):
 * what it reads is always its own, but a change that came with a change of
 * `typed` is told only once `typed` has stopped changing for `quietMs`; any
 * other is told at once. Shown with each key, a key would change two lines of
 * the page in one frame, and the page would repaint the box of both and all
 * that lies between them, with the look beneath; so the typed line is
 * repainted alone with each key, the follower once the typing pauses.
 */
export function useTextFollowingTyping(shown: TextSource, typed: TextSource, quietMs = followQuietMs): TextSource {
  return useMemo(
    () => ({
      read: shown.read,
      follow: (changed: () => void) => {
        let timer: ReturnType<typeof setTimeout> | undefined;
        let lastTyped = typed.read();
        const stop = shown.follow(() => {
          clearTimeout(timer);
          const now = typed.read();
          if (now === lastTyped) {
            changed();
            return;
          }
          lastTyped = now;
          timer = setTimeout(changed, quietMs);
        });
        return () => {
          clearTimeout(timer);
          stop();
        };
      },
    }),
    [shown, typed, quietMs],
  );
}
