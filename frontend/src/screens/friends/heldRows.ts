import { useRef } from 'react';

export interface ShownRow<T> {
  row: T;
  /** Gone from the list: drawn as an empty slot of its size, so nothing below moves up. */
  gone: boolean;
}

/**
 * The rows to draw for `list`. While `holding` (the pointer or the focus is in
 * the lists), a row that left the list keeps its slot and a row that arrived
 * comes after the rows drawn already, so the rows under the pointer stay where
 * they are and no other row's button slides under it. A section with rows drawn
 * below it does not `admitNew`: its arrivals wait for the hold to end, since
 * any place in it would push those rows down. Without holding, exactly the list.
 */
export function heldRows<T extends { id: string }>(
  shown: readonly ShownRow<T>[],
  list: readonly T[],
  holding: boolean,
  admitNew = true,
): ShownRow<T>[] {
  if (!holding) return list.map((row) => ({ row, gone: false }));
  const current = new Map(list.map((row) => [row.id, row]));
  const placed = new Set(shown.map(({ row }) => row.id));
  const held = shown.map(({ row }) => {
    const now = current.get(row.id);
    return now ? { row: now, gone: false } : { row, gone: true };
  });
  if (!admitNew) return held;
  return held.concat(list.filter((row) => !placed.has(row.id)).map((row) => ({ row, gone: false })));
}

/** `heldRows`, remembering what was drawn last time. */
export function useHeldRows<T extends { id: string }>(list: readonly T[], holding: boolean, admitNew = true): ShownRow<T>[] {
  const last = useRef<ShownRow<T>[]>([]);
  last.current = heldRows(last.current, list, holding, admitNew);
  return last.current;
}
