import { forwardRef, useCallback, useRef, type CSSProperties, type HTMLAttributes } from 'react';
import { motion } from 'framer-motion';
import { useDrawnShadowWithoutGpu } from './drawnShadows';
import { useReducedMotion } from './motion';

export interface GlassPanelProps extends Omit<HTMLAttributes<HTMLDivElement>, 'style' | 'onAnimationStart' | 'onDrag' | 'onDragStart' | 'onDragEnd'> {
  radius?: number;
  interactive?: boolean;
  glow?: boolean;
  padding?: CSSProperties['padding'];
  style?: CSSProperties;
}

const lift = { type: 'spring', stiffness: 300, damping: 26 } as const;

export const GlassPanel = forwardRef<HTMLDivElement, GlassPanelProps>(function GlassPanel(
  { radius = 24, interactive = false, glow = false, padding, className, style, children, ...rest },
  ref,
) {
  const reduced = useReducedMotion();
  const own = useRef<HTMLDivElement | null>(null);
  const setRef = useCallback(
    (element: HTMLDivElement | null) => {
      own.current = element;
      if (typeof ref === 'function') ref(element);
      else if (ref) ref.current = element;
    },
    [ref],
  );
  const shadow = glow ? 'var(--panel-shadow), var(--glow-soft)' : 'var(--panel-shadow)';
  useDrawnShadowWithoutGpu(own, `${shadow}|${style?.boxShadow ?? ''}|${style?.overflow ?? ''}`);
  const look: CSSProperties = {
    background: 'var(--panel-bg)',
    backdropFilter: 'var(--panel-blur)',
    WebkitBackdropFilter: 'var(--panel-blur)',
    border: '1px solid var(--panel-border)',
    borderRadius: `min(${radius}px, var(--panel-radius-max))`,
    boxShadow: shadow,
    color: '#e8ecf7',
    padding,
    ...style,
  };
  return (
    <motion.div
      ref={setRef}
      className={className ? `glass ${className}` : 'glass'}
      style={look}
      whileHover={interactive ? { y: reduced ? 0 : -3, borderColor: 'rgba(255,255,255,0.22)' } : undefined}
      transition={lift}
      {...rest}
    >
      {children}
    </motion.div>
  );
});
