import { useEffect, useRef, useState } from 'react';

/**
 * Actions under a key (a button's name, a row's id), each busy from its start
 * until the page has drawn what it did. The keys in flight are read
 * synchronously, so a second fast press finds its action busy before the
 * buttons redraw; and a key is let go only after the render that shows the
 * action's result, since until then the buttons still carry the handlers of
 * the render before, with the values the first press sent.
 */
export function useBusyKeys() {
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const inFlight = useRef(new Set<string>());
  // Ended, but held until the page has drawn their result.
  const ended = useRef(new Set<string>());

  useEffect(() => {
    if (ended.current.size === 0) return;
    // Runs once the render that shows the result is on the page, with its new handlers.
    for (const key of ended.current) inFlight.current.delete(key);
    ended.current.clear();
  }, [busy]);

  // What the buttons show: an ended key is never busy, even while it is still held.
  const shown = () => new Set([...inFlight.current].filter((k) => !ended.current.has(k)));

  async function once(key: string, action: () => Promise<void>): Promise<void> {
    if (inFlight.current.has(key)) return;
    inFlight.current.add(key);
    setBusy(shown());
    try {
      await action();
    } finally {
      ended.current.add(key);
      setBusy(shown());
    }
  }

  return { busy, once };
}
