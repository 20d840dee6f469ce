import { useRef } from 'react';

export interface ShownRow<T> {
  row: T;
  /** Gone from the list: drawn as an empty slot of its size, so nothing below moves up. */
  gone: boolean;
}

/**
 * The rows to draw for `list`. While `holding` (the pointer is over the lists),
 * a row that left the list keeps its slot, so the rows under the pointer stay
 * where they are and no other row's button slides under it; new rows take their
 * place in the list's order. Without holding, exactly the list.
 */
export function heldRows<T extends { id: string }>(
  shown: readonly ShownRow<T>[],
  list: readonly T[],
  holding: boolean,
): ShownRow<T>[] {
  if (!holding) return list.map((row) => ({ row, gone: false }));
  const current = new Map(list.map((row) => [row.id, row]));
  const result: ShownRow<T>[] = shown.map(({ row }) => {
    const now = current.get(row.id);
    return now ? { row: now, gone: false } : { row, gone: true };
  });
  const placed = new Set(shown.map(({ row }) => row.id));
  list.forEach((row, index) => {
    if (placed.has(row.id)) return;
    const previous = list[index - 1];
    const before = previous ? result.findIndex((entry) => entry.row.id === previous.id) : -1;
    result.splice(before + 1, 0, { row, gone: false });
    placed.add(row.id);
  });
  return result;
}

/** `heldRows`, remembering what was drawn last time. */
export function useHeldRows<T extends { id: string }>(list: readonly T[], holding: boolean): ShownRow<T>[] {
  const last = useRef<ShownRow<T>[]>([]);
  last.current = heldRows(last.current, list, holding);
  return last.current;
}
