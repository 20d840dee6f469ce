import { useState } from 'react';
import { limits, useLauncherStore } from '../../store';
import { Button } from '../../ui/Button';
import { DraftPasswordField } from '../../ui/DraftTextField';
import { oneMoreTry, textOf, useFormDraft, type Tries } from '../../ui/formDraft';
import { anyError, passwordErrors, passwordHintText, type PasswordErrors } from './checks';

// Errors show once the player has tried to save.
interface Entries extends Tries {
  current: string;
  next: string;
  repeat: string;
}

const noEntries = (): Entries => ({ current: '', next: '', repeat: '', tries: 0 });

export interface PasswordFormProps {
  askCurrent: boolean;
  label: string;
  onDone?: () => void;
}

export function PasswordForm({ askCurrent, label, onDone }: PasswordFormProps) {
  const changePassword = useLauncherStore((s) => s.changePassword);
  const entries = useFormDraft(noEntries);
  const [busy, setBusy] = useState(false);
  const shownError = (key: keyof PasswordErrors) => (v: Entries) =>
    v.tries > 0 ? passwordErrors({ askCurrent, ...v })[key] : null;

  const submit = async () => {
    entries.setState(oneMoreTry);
    const { current, next, repeat } = entries.getState();
    if (anyError(passwordErrors({ askCurrent, current, next, repeat })) || busy) return;
    setBusy(true);
    const ok = await changePassword(askCurrent ? current : null, next);
    setBusy(false);
    if (!ok) return;
    entries.setState(noEntries());
    onDone?.();
  };

  return (
    <form
      noValidate
      style={{ display: 'flex', flexDirection: 'column', gap: 12 }}
      // Enter is handled by each field; the form itself never submits.
      onSubmit={(event) => event.preventDefault()}
    >
      {askCurrent ? (
        <DraftPasswordField
          draft={entries}
          bind={textOf<Entries>('current')}
          errorOf={shownError('current')}
          label="Текущий пароль"
          autoComplete="current-password"
          maxLength={limits.passwordMax}
          onEnter={() => void submit()}
        />
      ) : null}
      <DraftPasswordField
        draft={entries}
        bind={textOf<Entries>('next')}
        errorOf={shownError('next')}
        label={askCurrent ? 'Новый пароль' : 'Пароль'}
        autoComplete="new-password"
        maxLength={limits.passwordMax}
        hint={passwordHintText}
        onEnter={() => void submit()}
      />
      <DraftPasswordField
        draft={entries}
        bind={textOf<Entries>('repeat')}
        errorOf={shownError('repeat')}
        label="Повторите пароль"
        autoComplete="new-password"
        maxLength={limits.passwordMax}
        onEnter={() => void submit()}
      />
      <Button variant="primary" iconLeft="key" loading={busy} onClick={() => void submit()}>
        {label}
      </Button>
    </form>
  );
}
