import { useEffect, useRef, useState } from 'react';
import { TextField, type TextFieldProps } from '../../ui/TextField';

export interface DraftFieldProps extends Omit<TextFieldProps, 'value' | 'onChange' | 'onEnter' | 'onBlur'> {
  /** The stored value; the field takes it over whenever it changes. */
  stored: string;
  /**
   * Called on blur or Enter with the typed text, once per distinct text and only
   * when it differs from the stored one; false, or a promise of false (the save
   * was refused), puts the stored value back.
   */
  onCommit: (text: string) => boolean | void | Promise<boolean | void>;
}

// Saving per keystroke would create a folder for every prefix typed ("/h",
// "/ho"...) and trim away a space typed at the end: the field keeps a draft
// and hands it over when the player leaves the field or presses Enter.
export function DraftField({ stored, onCommit, ...field }: DraftFieldProps) {
  const [draft, setDraft] = useState(stored);
  const sent = useRef<string | null>(null);
  const latestStored = useRef(stored);
  latestStored.current = stored;
  useEffect(() => {
    setDraft(stored);
    sent.current = null;
  }, [stored]);
  const refused = (text: string) => {
    // Only the text that was refused goes back; anything typed since stays.
    setDraft((current) => (current === text ? latestStored.current : current));
    if (sent.current === text) sent.current = null;
  };
  const commit = () => {
    if (draft === stored || draft === sent.current) return;
    const text = draft;
    const outcome = onCommit(text);
    if (outcome === false) {
      setDraft(stored);
      return;
    }
    sent.current = text;
    if (outcome instanceof Promise) {
      void outcome.then((kept) => {
        if (kept === false) refused(text);
      });
    }
  };
  return <TextField {...field} value={draft} onChange={setDraft} onEnter={commit} onBlur={commit} />;
}
