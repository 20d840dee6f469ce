import { useState, type ButtonHTMLAttributes, type CSSProperties, type FocusEvent, type ReactNode } from 'react';
import { motion } from 'framer-motion';
import { focusedByKeyboard } from './focus';
import { Icon, type IconName } from './Icon';
import { useReducedMotion } from './motion';
import { Spinner } from './Spinner';

export type ButtonVariant = 'primary' | 'danger' | 'subtle' | 'ghost';
export type ButtonSize = 'sm' | 'md' | 'lg';

const sizes: Record<ButtonSize, { height: number; padding: number; font: number; icon: number; gap: number }> = {
  sm: { height: 34, padding: 12, font: 13, icon: 16, gap: 7 },
  md: { height: 42, padding: 18, font: 14, icon: 18, gap: 9 },
  lg: { height: 52, padding: 26, font: 16, icon: 20, gap: 11 },
};

const variants: Record<ButtonVariant, { background: string; color: string; border: string; glow: string | null }> = {
  primary: {
    background: 'var(--accent)',
    color: '#ffffff',
    border: '1px solid rgba(255,255,255,0.28)',
    glow: 'var(--glow-button)',
  },
  danger: {
    background: 'linear-gradient(135deg, #ef4444 0%, #f97316 100%)',
    color: '#fff',
    border: '1px solid rgba(255,255,255,0.22)',
    glow: '0 10px 30px -10px rgba(239,68,68,0.55)',
  },
  subtle: {
    background: 'rgba(255,255,255,0.06)',
    color: '#e8ecf7',
    border: '1px solid rgba(255,255,255,0.12)',
    glow: null,
  },
  ghost: { background: 'transparent', color: '#cbd3ea', border: '1px solid rgba(255,255,255,0.10)', glow: null },
};

const keyboardRing = '0 0 0 3px rgba(var(--accent-to-rgb),0.6)';
const press = { type: 'spring', stiffness: 420, damping: 26 } as const;

type NativeButtonProps = Omit<
  ButtonHTMLAttributes<HTMLButtonElement>,
  'style' | 'onAnimationStart' | 'onDrag' | 'onDragStart' | 'onDragEnd' | 'type'
>;

export interface ButtonProps extends NativeButtonProps {
  variant?: ButtonVariant | (string & {});
  size?: ButtonSize;
  loading?: boolean;
  iconLeft?: IconName;
  iconRight?: IconName;
  fullWidth?: boolean;
  children?: ReactNode;
  style?: CSSProperties;
}

export function Button({
  variant = 'subtle',
  size = 'md',
  loading = false,
  iconLeft,
  iconRight,
  fullWidth,
  disabled,
  children,
  style,
  onFocus,
  onBlur,
  className,
  ...rest
}: ButtonProps) {
  const reduced = useReducedMotion();
  const [ring, setRing] = useState(false);
  const name: ButtonVariant = variant in variants ? (variant as ButtonVariant) : 'ghost';
  const look = variants[name];
  const metrics = sizes[size] ?? sizes.md;
  const inactive = Boolean(disabled) || loading;
  const animated = !inactive && !reduced;

  const shadows = [look.glow, ring ? keyboardRing : null].filter(Boolean).join(', ');
  const blurs = name === 'subtle' || name === 'ghost';
  const hasLabel = children !== undefined && children !== null && children !== '';

  return (
    <motion.button
      type="button"
      className={`glow-btn glow-btn--${name}${className ? ` ${className}` : ''}`}
      disabled={inactive}
      whileHover={animated ? { scale: 1.03 } : undefined}
      whileTap={animated ? { scale: 0.98 } : undefined}
      transition={press}
      onFocus={(event: FocusEvent<HTMLButtonElement>) => {
        setRing(focusedByKeyboard(event.currentTarget));
        onFocus?.(event);
      }}
      onBlur={(event: FocusEvent<HTMLButtonElement>) => {
        setRing(false);
        onBlur?.(event);
      }}
      style={{
        display: fullWidth ? 'flex' : 'inline-flex',
        width: fullWidth ? '100%' : undefined,
        alignItems: 'center',
        justifyContent: 'center',
        gap: metrics.gap,
        height: metrics.height,
        padding: `0 ${metrics.padding}px`,
        fontSize: metrics.font,
        fontWeight: 600,
        letterSpacing: '-0.01em',
        whiteSpace: 'nowrap',
        borderRadius: 999,
        background: look.background,
        color: look.color,
        border: look.border,
        boxShadow: shadows || 'none',
        backdropFilter: blurs ? 'blur(12px)' : undefined,
        WebkitBackdropFilter: blurs ? 'blur(12px)' : undefined,
        opacity: inactive ? 0.55 : 1,
        cursor: inactive ? 'not-allowed' : 'pointer',
        transition: 'box-shadow 0.15s, opacity 0.15s',
        outline: 'none',
        ...style,
      }}
      {...rest}
    >
      {loading ? (
        <Spinner size={metrics.icon} color={name === 'primary' ? '#fff' : 'var(--accent-text)'} />
      ) : iconLeft ? (
        <Icon name={iconLeft} size={metrics.icon} />
      ) : null}
      {hasLabel ? <span>{children}</span> : null}
      {iconRight && !loading ? <Icon name={iconRight} size={metrics.icon} /> : null}
    </motion.button>
  );
}
