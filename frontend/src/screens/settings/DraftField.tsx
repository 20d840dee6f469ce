import { useEffect, useRef } from 'react';
import { DraftTextField } from '../../ui/DraftTextField';
import { textOf, useFormDraft } from '../../ui/formDraft';
import type { TextFieldProps } from '../../ui/TextField';

export interface DraftFieldProps extends Omit<TextFieldProps, 'value' | 'onChange' | 'onEnter' | 'onBlur' | 'tries'> {
  /** The stored value; the field takes it over whenever it changes. */
  stored: string;
  /**
   * Called on blur or Enter with the typed text, once per distinct text and only
   * when it differs from the stored one; false, or a promise of false (the save
   * was refused), puts the stored value back.
   */
  onCommit: (text: string) => boolean | void | Promise<boolean | void>;
}

interface Typed {
  text: string;
}

// Saving per keystroke would create a folder for every prefix typed ("/h",
// "/ho"...) and trim away a space typed at the end: the field keeps a draft
// and hands it over when the player leaves the field or presses Enter, read
// from the draft at that moment.
export function DraftField({ stored, onCommit, ...field }: DraftFieldProps) {
  const typed = useFormDraft<Typed>(() => ({ text: stored }));
  const sent = useRef<string | null>(null);
  const latestStored = useRef(stored);
  latestStored.current = stored;
  useEffect(() => {
    typed.setState({ text: stored });
    sent.current = null;
  }, [typed, stored]);
  const putBack = () => typed.setState({ text: latestStored.current });
  const refused = (text: string) => {
    // Only the text that was refused goes back; anything typed since stays.
    if (typed.getState().text === text) putBack();
    if (sent.current === text) sent.current = null;
  };
  const commit = () => {
    const { text } = typed.getState();
    if (text === latestStored.current || text === sent.current) return;
    const outcome = onCommit(text);
    if (outcome === false) {
      putBack();
      return;
    }
    sent.current = text;
    if (outcome instanceof Promise) {
      void outcome.then((kept) => {
        if (kept === false) refused(text);
      });
    }
  };
  return <DraftTextField {...field} draft={typed} bind={textOf<Typed>('text')} onEnter={commit} onBlur={commit} />;
}
