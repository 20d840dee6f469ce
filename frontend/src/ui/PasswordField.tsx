import { useState, type CSSProperties } from 'react';
import { Icon } from './Icon';
import { TextField } from './TextField';
import type { TextSource } from './textSource';

export interface PasswordFieldProps {
  label?: string;
  value: string | TextSource;
  onChange: (text: string) => void;
  placeholder?: string;
  error?: string | null;
  tries?: number;
  hint?: string | null;
  autoComplete?: string;
  disabled?: boolean;
  maxLength?: number;
  onEnter?: () => void;
  name?: string;
  style?: CSSProperties;
}

export function PasswordField({ autoComplete = 'current-password', disabled = false, ...field }: PasswordFieldProps) {
  const [shown, setShown] = useState(false);
  const eye = (
    <button
      type="button"
      aria-label={shown ? 'Hide password' : 'Show password'}
      aria-pressed={shown}
      disabled={disabled}
      onClick={() => setShown((value) => !value)}
      style={{
        display: 'grid',
        placeItems: 'center',
        width: 30,
        height: 30,
        flex: 'none',
        borderRadius: 8,
        border: 'none',
        background: 'transparent',
        color: 'rgba(232,236,247,0.6)',
        cursor: disabled ? 'not-allowed' : 'pointer',
      }}
    >
      <Icon name={shown ? 'eyeOff' : 'eye'} size={18} />
    </button>
  );
  return (
    <TextField
      {...field}
      type={shown ? 'text' : 'password'}
      icon="key"
      autoComplete={autoComplete}
      disabled={disabled}
      rightSlot={eye}
    />
  );
}
