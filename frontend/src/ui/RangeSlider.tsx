import { useId, type CSSProperties } from 'react';

export interface RangeSliderProps {
  value: number;
  onChange: (value: number) => void;
  min: number;
  max: number;
  step?: number;
  label?: string;
  valueLabel?: string;
  minLabel?: string;
  maxLabel?: string;
  disabled?: boolean;
  style?: CSSProperties;
}

/** How much of the track is filled, in percent. */
export function sliderFill(value: number, min: number, max: number): number {
  if (!(max > min)) return 0;
  const held = Math.min(max, Math.max(min, value));
  return ((held - min) / (max - min)) * 100;
}

export function RangeSlider({
  value,
  onChange,
  min,
  max,
  step = 1,
  label,
  valueLabel,
  minLabel,
  maxLabel,
  disabled = false,
  style,
}: RangeSliderProps) {
  const id = `rs-${useId().replace(/:/g, '')}`;
  const fill = sliderFill(value, min, max);
  const track = `linear-gradient(90deg, var(--accent-from) 0%, var(--accent-to) ${fill}%, rgba(255,255,255,0.12) ${fill}%, rgba(255,255,255,0.12) 100%)`;
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 8, opacity: disabled ? 0.55 : 1, ...style }}>
      {label || valueLabel ? (
        <div style={{ display: 'flex', justifyContent: 'space-between', alignItems: 'baseline', gap: 12 }}>
          {label ? (
            <label htmlFor={id} style={{ fontSize: 14, fontWeight: 600, color: '#e8ecf7' }}>
              {label}
            </label>
          ) : (
            <span />
          )}
          {valueLabel ? (
            <span
              style={{
                fontSize: 13.5,
                fontWeight: 700,
                color: 'var(--accent-text)',
                fontVariantNumeric: 'tabular-nums',
              }}
            >
              {valueLabel}
            </span>
          ) : null}
        </div>
      ) : null}
      <input
        id={id}
        className="range-slider"
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        onChange={(event) => onChange(Number(event.target.value))}
        style={{ width: '100%', background: track, cursor: disabled ? 'not-allowed' : 'pointer' }}
      />
      {minLabel || maxLabel ? (
        <div
          style={{
            display: 'flex',
            justifyContent: 'space-between',
            fontSize: 11.5,
            color: 'rgba(232,236,247,0.42)',
          }}
        >
          <span>{minLabel}</span>
          <span>{maxLabel}</span>
        </div>
      ) : null}
    </div>
  );
}
