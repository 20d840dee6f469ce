import { useRef, useState } from 'react';
import { motion } from 'framer-motion';
import { clampTo } from './clamp';
import { useDrawnGlowsWithoutGpu } from './drawnGlow';
import { focusedByKeyboard } from './focus';
import { Icon } from './Icon';
import { useReducedMotion } from './motion';
import { Spinner } from './Spinner';

export interface PlayButtonProps {
  onClick?: () => void;
  running?: boolean;
  progress?: number;
  indeterminate?: boolean;
  label?: string;
  statusLabel?: string;
  disabled?: boolean;
}

const spring = { type: 'spring', stiffness: 400, damping: 28 } as const;
// The glow keeps its own colours: it does not follow the accent. While idle it
// breathes between two shadows drawn once on layers of their own (see
// .play-btn__glow): only their opacity changes from frame to frame.
const runningGlow = '0 20px 60px -18px rgba(168,85,247,0.55)';
const focusGlow = '0 0 0 4px rgba(168,85,247,0.6), 0 18px 50px -16px rgba(168,85,247,0.7)';

export function PlayButton({
  onClick,
  running = false,
  progress = 0,
  indeterminate = false,
  label = 'Play',
  statusLabel,
  disabled = false,
}: PlayButtonProps) {
  const reduced = useReducedMotion();
  const [keyboardFocus, setKeyboardFocus] = useState(false);
  const v = clampTo(progress, 0, 100);
  const inactive = disabled || running;
  const determinate = running && !indeterminate;
  const breathing = !running && !reduced && !keyboardFocus;
  const shadow = keyboardFocus ? focusGlow : running && !reduced ? runningGlow : 'none';
  const buttonRef = useRef<HTMLButtonElement>(null);
  useDrawnGlowsWithoutGpu(buttonRef, breathing);

  const mainLine = !running ? label : determinate ? `${Math.round(v)}%` : (statusLabel ?? 'Working…');
  const belowLine = running && !determinate ? undefined : statusLabel;

  return (
    <motion.button
      ref={buttonRef}
      type="button"
      className="play-btn"
      disabled={inactive}
      aria-busy={running}
      aria-label={running ? (statusLabel ?? 'Working') : label}
      onClick={onClick}
      onFocus={(event) => setKeyboardFocus(focusedByKeyboard(event.currentTarget))}
      onBlur={() => setKeyboardFocus(false)}
      whileHover={inactive || reduced ? undefined : { scale: 1.03 }}
      whileTap={inactive || reduced ? undefined : { scale: 0.98 }}
      animate={{ boxShadow: shadow }}
      transition={{ scale: spring, boxShadow: spring }}
      style={{
        position: 'relative',
        isolation: 'isolate',
        display: 'inline-flex',
        alignItems: 'center',
        gap: 14,
        height: 88,
        minWidth: 340,
        padding: '0 40px',
        borderRadius: 999,
        border: '1px solid rgba(255,255,255,0.28)',
        background: running ? 'rgba(255,255,255,0.06)' : 'var(--accent)',
        backdropFilter: running ? 'blur(20px)' : undefined,
        WebkitBackdropFilter: running ? 'blur(20px)' : undefined,
        cursor: inactive ? 'default' : 'pointer',
        outline: 'none',
        color: '#fff',
      }}
    >
      {breathing ? (
        <>
          <span aria-hidden className="play-btn__glow play-btn__glow--a zl-loop" />
          <span aria-hidden className="play-btn__glow play-btn__glow--b zl-loop" />
        </>
      ) : null}
      {/* The fill, the band and the sheen stay inside the pill; the glow lies outside it. */}
      <span aria-hidden className="play-btn__clip">
        {determinate ? (
          <motion.span
            initial={false}
            animate={{ width: `${v}%` }}
            transition={{ type: 'spring', stiffness: 140, damping: 26 }}
            style={{
              position: 'absolute',
              left: 0,
              top: 0,
              bottom: 0,
              background: 'var(--accent)',
              boxShadow: '0 0 30px rgba(var(--accent-to-rgb),0.6)',
            }}
          />
        ) : null}
        {running && !determinate && !reduced ? <span className="play-btn__band zl-loop zl-loop--work" /> : null}
        {!running && !reduced ? <span className="play-btn__sheen zl-loop" /> : null}
      </span>
      {running ? (
        <Spinner size={26} color={determinate ? '#fff' : 'var(--accent-text)'} className="play-btn__spinner" />
      ) : (
        <Icon name="play" size={30} style={{ color: '#fff' }} />
      )}
      <span style={{ display: 'flex', flexDirection: 'column', alignItems: 'flex-start', lineHeight: 1.1 }}>
        <span
          style={{
            fontSize: 24,
            fontWeight: 800,
            letterSpacing: '-0.02em',
            color: running && !determinate ? '#e8ecf7' : '#fff',
          }}
        >
          {mainLine}
        </span>
        {belowLine ? (
          <span
            className="play-btn__caption"
            style={{
              fontSize: 12.5,
              fontWeight: 600,
              fontVariantNumeric: 'tabular-nums',
              color: 'rgba(255,255,255,0.8)',
              marginTop: 4,
            }}
          >
            {belowLine}
          </span>
        ) : null}
      </span>
    </motion.button>
  );
}
