import { useRef, useState } from 'react';

/**
 * Actions under a key (a button's name, a row's id), each busy from its start
 * until it ends. The keys in flight are read synchronously, so a second fast
 * press finds its action busy before the buttons redraw.
 */
export function useBusyKeys() {
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const inFlight = useRef(new Set<string>());

  async function once(key: string, action: () => Promise<void>): Promise<void> {
    if (inFlight.current.has(key)) return;
    inFlight.current.add(key);
    setBusy(new Set(inFlight.current));
    try {
      await action();
    } finally {
      inFlight.current.delete(key);
      setBusy(new Set(inFlight.current));
    }
  }

  return { busy, once };
}
