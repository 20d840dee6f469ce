import { useState } from 'react';
import { limits, useLauncherStore } from '../../store';
import { Button } from '../../ui/Button';
import { PasswordField } from '../../ui/PasswordField';
import { anyError, passwordErrors, passwordHintText } from './checks';

export interface PasswordFormProps {
  askCurrent: boolean;
  label: string;
  onDone?: () => void;
}

export function PasswordForm({ askCurrent, label, onDone }: PasswordFormProps) {
  const changePassword = useLauncherStore((s) => s.changePassword);
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [repeat, setRepeat] = useState('');
  const [tried, setTried] = useState(false);
  const [busy, setBusy] = useState(false);

  const errors = passwordErrors({ askCurrent, current, next, repeat });
  const shown = tried ? errors : { current: null, next: null, repeat: null };

  const submit = async () => {
    setTried(true);
    if (anyError(errors) || busy) return;
    setBusy(true);
    const ok = await changePassword(askCurrent ? current : null, next);
    setBusy(false);
    if (!ok) return;
    setCurrent('');
    setNext('');
    setRepeat('');
    setTried(false);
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
        <PasswordField
          label="Текущий пароль"
          value={current}
          onChange={setCurrent}
          autoComplete="current-password"
          maxLength={limits.passwordMax}
          error={shown.current}
          onEnter={() => void submit()}
        />
      ) : null}
      <PasswordField
        label={askCurrent ? 'Новый пароль' : 'Пароль'}
        value={next}
        onChange={setNext}
        autoComplete="new-password"
        maxLength={limits.passwordMax}
        hint={passwordHintText}
        error={shown.next}
        onEnter={() => void submit()}
      />
      <PasswordField
        label="Повторите пароль"
        value={repeat}
        onChange={setRepeat}
        autoComplete="new-password"
        maxLength={limits.passwordMax}
        error={shown.repeat}
        onEnter={() => void submit()}
      />
      <Button variant="primary" iconLeft="key" loading={busy} onClick={() => void submit()}>
        {label}
      </Button>
    </form>
  );
}
