import { useId, useRef, useState, type CSSProperties, type HTMLInputTypeAttribute, type ReactNode } from 'react';
import { useFollowedPlaceholder, useShownText, type TextSource } from './textSource';
import { useFocusBackWhenEnabled } from './focusBack';
import { isFormEnter } from './formEnter';
import { Icon, type IconName } from './Icon';
import { useRevealOn } from './reveal';

export interface TextFieldProps {
  label?: string;
  /**
   * The text shown: a value of the component's state (a key re-renders the
   * field), or a source the field follows by itself (a key renders nothing).
   */
  value: string | TextSource;
  onChange: (text: string) => void;
  type?: HTMLInputTypeAttribute;
  /** A placeholder that follows what is typed elsewhere can be a source too. */
  placeholder?: string | TextSource;
  error?: string | null;
  /**
   * The form's count of tries at acting on its entries: each try that leaves
   * the field with an error brings it into view, the same error as before too.
   */
  tries?: number;
  hint?: string | null;
  icon?: IconName;
  autoComplete?: string;
  disabled?: boolean;
  maxLength?: number;
  autoFocus?: boolean;
  onEnter?: () => void;
  /** Called when the input loses focus (fields that save a draft use it). */
  onBlur?: () => void;
  rightSlot?: ReactNode;
  name?: string;
  spellCheck?: boolean;
  style?: CSSProperties;
}

export function TextField({
  label,
  value,
  onChange,
  type = 'text',
  placeholder,
  error,
  tries,
  hint,
  icon,
  autoComplete,
  disabled = false,
  maxLength,
  autoFocus = false,
  onEnter,
  onBlur,
  rightSlot,
  name,
  spellCheck = false,
  style,
}: TextFieldProps) {
  const id = `tf-${useId().replace(/:/g, '')}`;
  const [focused, setFocused] = useState(false);
  const errorId = `${id}-err`;
  const hintId = `${id}-hint`;
  const describedBy = error ? errorId : hint ? hintId : undefined;
  // A field that shows an error is scrolled into view with it, whatever the
  // player had scrolled to since the form was filled in.
  const column = useRef<HTMLDivElement>(null);
  useRevealOn(column, error, tries);
  const input = useRef<HTMLInputElement>(null);
  useFocusBackWhenEnabled(input, disabled);
  const shown = useShownText(input, value, onChange);
  const shownPlaceholder = useFollowedPlaceholder(input, placeholder);

  const border = error
    ? 'rgba(251,113,133,0.7)'
    : focused
      ? 'rgba(var(--accent-to-rgb),0.7)'
      : 'rgba(255,255,255,0.14)';

  return (
    <div ref={column} style={{ display: 'flex', flexDirection: 'column', gap: 6, scrollMarginBlock: 12, ...style }}>
      {label ? (
        <label htmlFor={id} style={{ fontSize: 12.5, fontWeight: 600, color: 'rgba(232,236,247,0.72)' }}>
          {label}
        </label>
      ) : null}
      <div
        style={{
          display: 'flex',
          alignItems: 'center',
          gap: 10,
          height: 46,
          padding: '0 14px',
          borderRadius: 14,
          background: 'rgba(255,255,255,0.05)',
          border: `1px solid ${border}`,
          boxShadow: focused ? '0 0 0 3px rgba(var(--accent-to-rgb),0.22)' : 'inset 0 1px 2px rgba(0,0,0,0.35)',
          opacity: disabled ? 0.55 : 1,
          transition: 'border-color 0.15s, box-shadow 0.15s',
          // A key lays out and repaints this box alone. Without it the layout
          // a key starts reaches the panel around the field, and drawn without
          // a GPU the panel's shadow image beneath it is repainted whole on
          // every key. The box's size never follows its text.
          contain: 'strict',
        }}
      >
        {icon ? <Icon name={icon} size={18} style={{ color: 'rgba(232,236,247,0.5)' }} /> : null}
        <input
          ref={input}
          id={id}
          name={name}
          type={type}
          {...shown}
          placeholder={shownPlaceholder}
          autoComplete={autoComplete}
          disabled={disabled}
          maxLength={maxLength}
          autoFocus={autoFocus}
          spellCheck={spellCheck}
          aria-invalid={error ? true : undefined}
          aria-describedby={describedBy}
          onKeyDown={(event) => {
            if (isFormEnter(event)) onEnter?.();
          }}
          onFocus={() => setFocused(true)}
          onBlur={() => {
            setFocused(false);
            onBlur?.();
          }}
          style={{
            flex: 1,
            minWidth: 0,
            height: '100%',
            background: 'transparent',
            border: 'none',
            outline: 'none',
            color: '#f5f7ff',
            fontSize: 14.5,
            letterSpacing: '-0.01em',
            fontFamily: 'inherit',
            userSelect: 'text',
          }}
        />
        {rightSlot}
      </div>
      {error ? (
        <div id={errorId} role="alert" style={{ fontSize: 12, color: '#fda4af', fontWeight: 550 }}>
          {error}
        </div>
      ) : hint ? (
        <div id={hintId} style={{ fontSize: 12, color: 'rgba(232,236,247,0.45)' }}>
          {hint}
        </div>
      ) : null}
    </div>
  );
}
