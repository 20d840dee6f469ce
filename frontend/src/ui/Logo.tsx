import type { CSSProperties } from 'react';
import regularLogo from '../assets/zl-logo.webp';
import halloweenLogo from '../assets/zl-logo-halloween.webp';
import { useHalloweenOn } from './useHalloweenOn';

export interface LogoProps {
  size?: number;
  showWordmark?: boolean;
  className?: string;
  style?: CSSProperties;
  /** Forces one of the two pictures; by default the settings decide. */
  halloween?: boolean;
}

const dropShadow = 'drop-shadow(0 6px 18px rgba(var(--accent-from-rgb),0.45))';

export function Logo({ size = 34, showWordmark = true, className, style, halloween }: LogoProps) {
  const fromSettings = useHalloweenOn();
  const spooky = halloween ?? fromSettings;
  return (
    <div className={className} style={{ display: 'flex', alignItems: 'center', gap: 12, ...style }}>
      <img
        src={spooky ? halloweenLogo : regularLogo}
        alt="ZL"
        width={size}
        height={size}
        draggable={false}
        style={{
          width: size,
          height: size,
          borderRadius: Math.round(size * 0.26),
          // The regular picture is drawn at hue 219; the rotation turns it to the accent.
          filter: spooky ? dropShadow : `hue-rotate(var(--accent-logo-rotate, 0deg)) ${dropShadow}`,
          flex: 'none',
        }}
      />
      {showWordmark ? (
        <span
          style={{
            fontSize: Math.round(size * 0.62),
            fontWeight: 700,
            letterSpacing: '-0.02em',
            lineHeight: 1,
            color: '#f5f7ff',
            fontFamily: "Inter, system-ui, -apple-system, 'Segoe UI', Roboto, Helvetica, Arial, sans-serif",
          }}
        >
          ZL
        </span>
      ) : null}
    </div>
  );
}
