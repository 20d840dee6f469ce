import type { CSSProperties } from 'react';
import { motion } from 'framer-motion';
import { clampTo } from './clamp';
import { useReducedMotion } from './motion';

export interface ProgressBarProps {
  value?: number;
  indeterminate?: boolean;
  height?: number;
  showPercent?: boolean;
  label?: string;
  className?: string;
  style?: CSSProperties;
}

export function ProgressBar({
  value = 0,
  indeterminate = false,
  height = 8,
  showPercent = false,
  label,
  className,
  style,
}: ProgressBarProps) {
  const reduced = useReducedMotion();
  const v = clampTo(value, 0, 100);
  const shown = Math.round(v);
  return (
    <div className={className} style={{ display: 'flex', flexDirection: 'column', gap: 8, ...style }}>
      {label || showPercent ? (
        <div style={{ display: 'flex', justifyContent: 'space-between', gap: 12 }}>
          <span style={{ fontSize: 12.5, color: 'rgba(255,255,255,0.7)' }}>{label}</span>
          {showPercent && !indeterminate ? (
            <span style={{ fontSize: 12.5, fontWeight: 600, color: '#e8ecf7', fontVariantNumeric: 'tabular-nums' }}>
              {shown}%
            </span>
          ) : null}
        </div>
      ) : null}
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={indeterminate ? undefined : shown}
        aria-label={label || 'Progress'}
        style={{
          position: 'relative',
          width: '100%',
          height,
          borderRadius: 999,
          background: 'rgba(255,255,255,0.08)',
          boxShadow: 'inset 0 1px 2px rgba(0,0,0,0.4)',
          overflow: 'hidden',
        }}
      >
        {/* Each bar has its own key: the fill must not take over the sweep's position when the bar turns determinate. */}
        {indeterminate ? (
          <div
            key="sweep"
            className={reduced ? 'progress-bar__sweep progress-bar__sweep--still' : 'progress-bar__sweep zl-loop zl-loop--work'}
          />
        ) : (
          <motion.div
            key="fill"
            initial={false}
            animate={{ width: `${v}%` }}
            transition={{ type: 'spring', stiffness: 160, damping: 26 }}
            data-fill={`${v}%`}
            style={{
              position: 'relative',
              left: 0,
              height: '100%',
              borderRadius: 999,
              background: 'var(--accent-h)',
              boxShadow: '0 0 16px rgba(var(--accent-to-rgb),0.5)',
              overflow: 'hidden',
            }}
          >
            {reduced ? null : <div className="progress-bar__sheen zl-loop" />}
          </motion.div>
        )}
      </div>
    </div>
  );
}
