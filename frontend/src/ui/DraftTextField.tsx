import { PasswordField, type PasswordFieldProps } from './PasswordField';
import { TextField, type TextFieldProps } from './TextField';
import { useDraftText, useDraftValue, type DraftBinding, type FormDraft } from './formDraft';

export interface DraftBound<T> {
  draft: FormDraft<T>;
  bind: DraftBinding<T>;
  /** An error kept in the draft; one given as `error` takes its place. */
  errorOf?: (values: T) => string | null;
}

const noError = () => null;
/** The form's count of tries, when its draft keeps one (`Tries`): the field's `tries`. */
const draftTries = (values: unknown): number => {
  const tries = (values as { tries?: unknown }).tries;
  return typeof tries === 'number' ? tries : 0;
};

/** The text, writer, error and tries of a field bound to a draft: a key renders nothing. */
function useBound<T>({ draft, bind, errorOf }: DraftBound<T>, error: string | null | undefined) {
  const value = useDraftText(draft, bind.read);
  const kept = useDraftValue(draft, errorOf ?? noError);
  const tries = useDraftValue(draft, draftTries);
  const onChange = (text: string) => draft.setState(bind.write(text, draft.getState()));
  return { value, onChange, error: error ?? kept, tries };
}

export type DraftTextFieldProps<T> = DraftBound<T> & Omit<TextFieldProps, 'value' | 'onChange' | 'tries'>;

export function DraftTextField<T>({ draft, bind, errorOf, error, ...field }: DraftTextFieldProps<T>) {
  return <TextField {...field} {...useBound({ draft, bind, errorOf }, error)} />;
}

export type DraftPasswordFieldProps<T> = DraftBound<T> & Omit<PasswordFieldProps, 'value' | 'onChange' | 'tries'>;

export function DraftPasswordField<T>({ draft, bind, errorOf, error, ...field }: DraftPasswordFieldProps<T>) {
  return <PasswordField {...field} {...useBound({ draft, bind, errorOf }, error)} />;
}
