import { useId, useRef, useState } from 'react';
import { AnimatePresence, motion, useMotionValue } from 'framer-motion';
import { clampTo } from './clamp';
import { useClampedLines } from './clampedLines';
import { useDrawnGlowWithoutGpu } from './drawnGlow';
import { focusedByKeyboard } from './focus';
import { Icon } from './Icon';
import { fadeFramesFromScript, useReducedMotion } from './motion';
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
// Reduced motion: the focus shadow comes and goes at once.
const instant = { duration: 0 } as const;
// The glow keeps its own colours: it does not follow the accent. Its shadows
// are drawn once, each on a layer of its own (see .play-btn__glow), and only
// the layers' opacity changes from frame to frame: idle, two of them breathe;
// pressed, the breath fades out from where it stands as the running glow
// springs in over it, so the glow never drops out between the two.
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
  const glowing = running && !reduced && !keyboardFocus;
  // The glow lies outside the pill, which clips its content: it follows the pill's hover and press.
  const scale = useMotionValue(1);

  const mainLine = !running ? label : determinate ? `${Math.round(v)}%` : (statusLabel ?? 'Working…');
  const belowLine = running && !determinate ? undefined : statusLabel;
  const belowId = useId();
  const below = useRef<HTMLSpanElement>(null);
  useClampedLines(below, belowLine);

  return (
    <span className="play-btn-wrap">
      {reduced ? null : (
        <motion.span aria-hidden className="play-btn__glows" style={{ scale }}>
          <AnimatePresence initial={false}>
            {breathing ? (
              <motion.span
                key="breath"
                className="play-btn__glow-fade"
                {...fadeFramesFromScript}
                initial={{ opacity: 0 }}
                animate={{ opacity: 1 }}
                exit={{ opacity: 0 }}
                transition={spring}
              >
                <GlowLayer className="play-btn__glow--a zl-loop" />
                <GlowLayer className="play-btn__glow--b zl-loop" />
              </motion.span>
            ) : null}
          </AnimatePresence>
          <motion.span
            className="play-btn__glow-fade"
            {...fadeFramesFromScript}
            initial={false}
            animate={{ opacity: glowing ? 1 : 0 }}
            transition={spring}
          >
            <GlowLayer className="play-btn__glow--running" />
          </motion.span>
        </motion.span>
      )}
      <motion.button
        type="button"
        className="play-btn"
        disabled={inactive}
        aria-busy={running}
        aria-label={running ? (statusLabel ?? 'Working') : label}
        // The line below may be cut short: the whole of it is told on hover and to assistive technology.
        title={belowLine || undefined}
        aria-describedby={belowLine ? belowId : undefined}
        onClick={onClick}
        onFocus={(event) => setKeyboardFocus(focusedByKeyboard(event.currentTarget))}
        onBlur={() => setKeyboardFocus(false)}
        whileHover={inactive || reduced ? undefined : { scale: 1.03 }}
        whileTap={inactive || reduced ? undefined : { scale: 0.98 }}
        animate={{ boxShadow: keyboardFocus ? focusGlow : 'none' }}
        transition={{ scale: spring, boxShadow: reduced ? instant : spring }}
        style={{
          scale,
          position: 'relative',
          isolation: 'isolate',
          overflow: 'hidden',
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
        {/* The fill, the band and the sheen lie under the icon and the lines. */}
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
        <span style={{ display: 'flex', flexDirection: 'column', alignItems: 'flex-start', minWidth: 0, lineHeight: 1.1, textAlign: 'left' }}>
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
              ref={below}
              id={belowId}
              className="play-btn__caption"
              style={{
                fontSize: 12.5,
                fontWeight: 600,
                fontVariantNumeric: 'tabular-nums',
                color: 'rgba(255,255,255,0.8)',
                // Three lines at most, so that both lines stay whole inside the pill.
                display: '-webkit-box',
                WebkitBoxOrient: 'vertical',
                WebkitLineClamp: 3,
                overflow: 'hidden',
                // A word longer than the line breaks rather than running out of the pill.
                overflowWrap: 'anywhere',
              }}
            >
              {belowLine}
            </span>
          ) : null}
        </span>
      </motion.button>
    </span>
  );
}

/** One of PLAY's glow shadows on a layer of the pill's size beneath it. */
function GlowLayer({ className }: { className: string }) {
  const layer = useRef<HTMLSpanElement>(null);
  useDrawnGlowWithoutGpu(layer);
  return <span ref={layer} className={`play-btn__glow ${className}`} />;
}
