import { useRef, type CSSProperties, type KeyboardEvent, type PointerEvent } from 'react';

export interface AccentWheelProps {
  hue: number;
  sat: number;
  onChange: (hue: number, sat: number) => void;
  size?: number;
  disabled?: boolean;
  style?: CSSProperties;
}

export interface HueSat {
  hue: number;
  sat: number;
}

function wrapHue(hue: number): number {
  return ((hue % 360) + 360) % 360;
}

function holdSat(sat: number): number {
  return Math.min(100, Math.max(0, sat));
}

/** The colour under a point at (dx, dy) from the centre of a wheel `width` wide. */
export function wheelColour(dx: number, dy: number, width: number): HueSat {
  const hue = wrapHue((Math.atan2(dx, -dy) * 180) / Math.PI);
  const sat = holdSat((Math.hypot(dx, dy) / (width / 2)) * 100);
  return { hue: wrapHue(Math.round(hue)), sat: Math.round(sat) };
}

/** The colour an arrow key moves to, or null for any other key. */
export function wheelStep(hue: number, sat: number, key: string, shift: boolean): HueSat | null {
  const step = shift ? 10 : 2;
  const h = wrapHue(hue);
  const s = holdSat(sat);
  switch (key) {
    case 'ArrowLeft':
      return { hue: wrapHue(h - step), sat: Math.round(s) };
    case 'ArrowRight':
      return { hue: wrapHue(h + step), sat: Math.round(s) };
    case 'ArrowUp':
      return { hue: Math.round(h), sat: holdSat(s + step) };
    case 'ArrowDown':
      return { hue: Math.round(h), sat: holdSat(s - step) };
    default:
      return null;
  }
}

export function wheelValueText(hue: number, sat: number): string {
  return `Оттенок ${Math.round(wrapHue(hue))}°, насыщенность ${Math.round(holdSat(sat))}%`;
}

const hueCircle =
  'conic-gradient(from 0deg, hsl(0,90%,55%), hsl(60,90%,55%), hsl(120,90%,55%), hsl(180,90%,55%), hsl(240,90%,55%), hsl(300,90%,55%), hsl(360,90%,55%))';

export function AccentWheel({ hue, sat, onChange, size = 200, disabled = false, style }: AccentWheelProps) {
  const dragging = useRef(false);
  const c = size / 2;
  const angle = (wrapHue(hue) * Math.PI) / 180;
  const r = (holdSat(sat) / 100) * c;
  const markerX = c + r * Math.sin(angle);
  const markerY = c - r * Math.cos(angle);

  const apply = (event: PointerEvent<HTMLDivElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    const dx = event.clientX - (box.left + box.width / 2);
    const dy = event.clientY - (box.top + box.height / 2);
    const next = wheelColour(dx, dy, box.width);
    onChange(next.hue, next.sat);
  };

  return (
    <div
      role="slider"
      aria-label="Цвет акцента лаунчера"
      aria-valuetext={wheelValueText(hue, sat)}
      aria-disabled={disabled || undefined}
      tabIndex={disabled ? -1 : 0}
      onPointerDown={(event) => {
        if (disabled) return;
        event.currentTarget.setPointerCapture(event.pointerId);
        dragging.current = true;
        apply(event);
      }}
      onPointerMove={(event) => {
        if (disabled || !dragging.current) return;
        apply(event);
      }}
      onPointerUp={(event) => {
        dragging.current = false;
        if (event.currentTarget.hasPointerCapture(event.pointerId)) {
          event.currentTarget.releasePointerCapture(event.pointerId);
        }
      }}
      onPointerCancel={() => {
        dragging.current = false;
      }}
      onKeyDown={(event: KeyboardEvent<HTMLDivElement>) => {
        if (disabled) return;
        const next = wheelStep(hue, sat, event.key, event.shiftKey);
        if (!next) return;
        event.preventDefault();
        onChange(next.hue, next.sat);
      }}
      style={{
        position: 'relative',
        flex: 'none',
        width: size,
        height: size,
        borderRadius: '50%',
        background: `radial-gradient(circle at center, #fff 0%, rgba(255,255,255,0) 70%), ${hueCircle}`,
        boxShadow: 'inset 0 0 0 1px rgba(255,255,255,0.18), 0 8px 26px -10px rgba(0,0,0,0.6)',
        cursor: disabled ? 'not-allowed' : 'pointer',
        opacity: disabled ? 0.5 : 1,
        touchAction: 'none',
        outline: 'none',
        ...style,
      }}
    >
      <span
        aria-hidden
        style={{
          position: 'absolute',
          left: markerX - 9,
          top: markerY - 9,
          width: 18,
          height: 18,
          borderRadius: '50%',
          border: '2px solid #fff',
          boxShadow: '0 0 0 1px rgba(0,0,0,0.45), 0 2px 6px rgba(0,0,0,0.5)',
          background: `hsl(${wrapHue(hue)}, ${holdSat(sat)}%, 58%)`,
          pointerEvents: 'none',
        }}
      />
    </div>
  );
}
