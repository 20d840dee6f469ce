import { useId, type CSSProperties } from 'react';
import { motion } from 'framer-motion';
import { useReducedMotion } from './motion';

export interface ToggleProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label?: string;
  description?: string;
  disabled?: boolean;
  style?: CSSProperties;
}

export function Toggle({ checked, onChange, label, description, disabled = false, style }: ToggleProps) {
  const reduced = useReducedMotion();
  const id = `sw-${useId().replace(/:/g, '')}`;
  return (
    <div
      style={{
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'space-between',
        gap: 16,
        opacity: disabled ? 0.55 : 1,
        ...style,
      }}
    >
      <div style={{ display: 'flex', flexDirection: 'column', gap: 3 }}>
        {label ? (
          <span id={id} style={{ fontSize: 14, fontWeight: 600, color: '#e8ecf7' }}>
            {label}
          </span>
        ) : null}
        {description ? (
          <span style={{ fontSize: 12.5, color: 'rgba(232,236,247,0.5)', lineHeight: 1.35 }}>{description}</span>
        ) : null}
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-labelledby={label ? id : undefined}
        disabled={disabled}
        onClick={() => onChange(!checked)}
        style={{
          flex: 'none',
          width: 48,
          height: 28,
          padding: 3,
          borderRadius: 999,
          border: '1px solid rgba(255,255,255,0.16)',
          background: checked ? 'var(--accent)' : 'rgba(255,255,255,0.12)',
          boxShadow: checked ? '0 0 16px -2px rgba(var(--accent-to-rgb),0.55)' : 'inset 0 1px 3px rgba(0,0,0,0.4)',
          transition: 'background 0.2s, box-shadow 0.2s',
          cursor: disabled ? 'not-allowed' : 'pointer',
          display: 'flex',
          alignItems: 'center',
        }}
      >
        <motion.span
          aria-hidden
          initial={false}
          animate={{ x: checked ? 20 : 0 }}
          transition={reduced ? { duration: 0 } : { type: 'spring', stiffness: 500, damping: 34 }}
          style={{
            width: 20,
            height: 20,
            borderRadius: '50%',
            background: '#fff',
            boxShadow: '0 2px 6px rgba(0,0,0,0.45)',
          }}
        />
      </button>
    </div>
  );
}
