import type { CSSProperties } from 'react';
import { useReducedMotion } from './motion';

export interface SpinnerProps {
  size?: number;
  strokeWidth?: number;
  color?: string;
  trackColor?: string;
  className?: string;
  style?: CSSProperties;
  label?: string;
}

export function Spinner({
  size = 22,
  strokeWidth = 2.5,
  color = 'var(--accent-text)',
  trackColor = 'rgba(255,255,255,0.14)',
  className,
  style,
  label = 'Loading',
}: SpinnerProps) {
  const reduced = useReducedMotion();
  const r = (size - strokeWidth) / 2;
  const circumference = 2 * Math.PI * r;
  return (
    <span
      role="status"
      aria-label={label}
      className={className ? `spinner ${className}` : 'spinner'}
      style={{ display: 'inline-flex', width: size, height: size, flex: 'none', ...style }}
    >
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden style={{ display: 'block' }}>
        {/* The stylesheet turns the circles (spinner__turn), inside the SVG. */}
        <g className={reduced ? undefined : 'spinner__turn zl-loop'}>
          <circle cx={size / 2} cy={size / 2} r={r} fill="none" stroke={trackColor} strokeWidth={strokeWidth} />
          <circle
            cx={size / 2}
            cy={size / 2}
            r={r}
            fill="none"
            stroke={color}
            strokeWidth={strokeWidth}
            strokeLinecap="round"
            strokeDasharray={circumference}
            strokeDashoffset={circumference * 0.72}
          />
        </g>
      </svg>
    </span>
  );
}
