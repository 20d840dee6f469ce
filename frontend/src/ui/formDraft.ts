import { useEffect, useMemo, useRef } from 'react';
import { createStore, useStore, type StoreApi } from 'zustand';
import type { TextSource } from './textSource';

// A form's entries live in a small store of their own, outside the screen's
// state: a key renders only what reads a value it changed (a button that
// wakes with the first letter), never the screen with its lists, and a field
// shows its own text without rendering (`useDraftText`), so the page takes
// each key at once and a click never overtakes keys still waiting. The screen
// reads the entries when it acts on them (`getState`) and puts new ones with
// `setState`.
export type FormDraft<T> = StoreApi<T>;

export function useFormDraft<T extends object>(initial: () => T): FormDraft<T> {
  const draft = useRef<FormDraft<T> | null>(null);
  draft.current ??= createStore<T>()(initial);
  return draft.current;
}

/** What a component shows of a draft: it re-renders only when `pick`'s answer changes. */
export function useDraftValue<T, R>(draft: FormDraft<T>, pick: (values: T) => R): R {
  return useStore(draft, pick);
}

/** A text of the draft as a field shows it without rendering (`TextSource`). */
export function useDraftText<T>(draft: FormDraft<T>, read: (values: T) => string): TextSource {
  return useMemo(() => ({ read: () => read(draft.getState()), follow: (changed) => draft.subscribe(changed) }), [draft, read]);
}

/**
 * Runs `effect` with `pick`'s answer now and again whenever that answer
 * changes, each run ending the one before (as an effect keyed on the value
 * would), without re-rendering the component: a search that follows what is
 * typed. `deps` restart it like an effect's own.
 */
export function useDraftEffect<T, R>(
  draft: FormDraft<T>,
  pick: (values: T) => R,
  effect: (value: R) => (() => void) | void,
  deps: readonly unknown[],
): void {
  const latest = useRef({ pick, effect });
  latest.current = { pick, effect };
  useEffect(() => {
    let value = latest.current.pick(draft.getState());
    let end = latest.current.effect(value);
    const stop = draft.subscribe((values) => {
      const next = latest.current.pick(values);
      if (Object.is(next, value)) return;
      value = next;
      end?.();
      end = latest.current.effect(next);
    });
    return () => {
      stop();
      end?.();
    };
  }, [draft, ...deps]);
}

/** How a field reads its text from a draft and writes a typed text back. */
export interface DraftBinding<T> {
  read: (values: T) => string;
  write: (text: string, values: T) => Partial<T>;
}

type TextKey<T> = { [K in keyof T]: T[K] extends string ? K : never }[keyof T];

const textBindings = new Map<PropertyKey, DraftBinding<Record<PropertyKey, string>>>();

/**
 * The binding of a plain text entry of the draft. One key's binding is the
 * same object on every render, so a field bound with `textOf(...)` inline
 * keeps its source and does not follow the draft anew after each render.
 */
export function textOf<T>(key: TextKey<T>): DraftBinding<T> {
  let binding = textBindings.get(key);
  if (!binding) {
    binding = { read: (values) => values[key] as string, write: (text) => ({ [key]: text }) };
    textBindings.set(key, binding);
  }
  return binding as unknown as DraftBinding<T>;
}

/**
 * A form's count of tries at acting on its entries, kept in its draft: each
 * try brings a field that shows an error into view (`TextField`'s `tries`).
 */
export interface Tries {
  tries: number;
}

export const triesOf = (values: Tries): number => values.tries;

/** The draft's change that counts one more try. */
export const oneMoreTry = (values: Tries): Tries => ({ tries: values.tries + 1 });
