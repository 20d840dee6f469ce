import type { CSSProperties } from 'react';
import type { UiStyle } from '../../core/nativeTypes';
import { Icon } from '../../ui/Icon';

export const uiStyles: readonly { value: UiStyle; label: string; description: string }[] = [
  { value: 'glass', label: 'Liquid Glass', description: 'Полупрозрачное стекло с размытием и мягким сиянием.' },
  { value: 'flat', label: 'Минимал', description: 'Плотные спокойные панели без размытия и свечения.' },
  { value: 'pixel', label: 'Пиксель', description: 'Как меню Minecraft: пиксельный шрифт, кнопки-блоки, фон из блоков.' },
  { value: 'space', label: 'Космос', description: 'Звёздное небо с мерцанием, планета с кольцом и мягкое свечение.' },
];

const star = (x: number, y: number, colour: string) => `radial-gradient(1px 1px at ${x}px ${y}px, ${colour} 99%, transparent)`;

const previews: Record<UiStyle, { background: string; panel: CSSProperties; button: CSSProperties }> = {
  glass: {
    background:
      'radial-gradient(80px 50px at 25% 30%, rgba(var(--accent-from-rgb),0.7), transparent 70%), radial-gradient(90px 60px at 85% 80%, rgba(var(--accent-to-rgb),0.55), transparent 70%), #130f22',
    panel: { borderRadius: 10, background: 'rgba(255,255,255,0.12)', border: '1px solid rgba(255,255,255,0.25)' },
    button: {
      borderRadius: 999,
      background: 'linear-gradient(135deg, var(--accent-from), var(--accent-to))',
      boxShadow: '0 4px 12px rgba(var(--accent-from-rgb),0.6)',
    },
  },
  flat: {
    background: '#100c16',
    panel: { borderRadius: 6, background: '#1c1626', border: '1px solid rgba(255,255,255,0.08)' },
    button: { borderRadius: 4, background: 'var(--accent-from)' },
  },
  pixel: {
    background: 'repeating-conic-gradient(#593d29 0 25%, #4a3121 0 50%) 0 0 / 12px 12px',
    panel: { borderRadius: 0, background: '#2f2f33', boxShadow: 'inset 2px 2px 0 #5b5b63, inset -2px -2px 0 #17171a, 0 0 0 1px #000' },
    button: {
      borderRadius: 0,
      background: 'var(--accent-from)',
      boxShadow: 'inset 2px 2px 0 rgba(255,255,255,0.3), inset -2px -2px 0 rgba(0,0,0,0.45), 0 0 0 1px #000',
    },
  },
  space: {
    background: [
      star(12, 14, '#fff'),
      star(60, 40, '#fff'),
      star(110, 18, '#e9d5ff'),
      star(30, 52, '#fff'),
      'radial-gradient(60px 40px at 85% 20%, rgba(var(--accent-from-rgb),0.45), transparent 70%)',
      '#03020a',
    ].join(', '),
    panel: { borderRadius: 10, background: 'rgba(8,6,24,0.6)', border: '1px solid rgba(var(--accent-to-rgb),0.3)' },
    button: {
      borderRadius: 999,
      background: 'linear-gradient(135deg, var(--accent-from), #22d3ee)',
      boxShadow: '0 0 12px rgba(var(--accent-from-rgb),0.7)',
    },
  },
};

export function StylePreview({ value }: { value: UiStyle }) {
  const look = previews[value];
  return (
    <div
      aria-hidden
      style={{
        position: 'relative',
        height: 64,
        borderRadius: 12,
        overflow: 'hidden',
        background: look.background,
        imageRendering: value === 'pixel' ? 'pixelated' : undefined,
      }}
    >
      {value === 'space' ? (
        <span
          style={{
            position: 'absolute',
            right: 8,
            top: 6,
            width: 18,
            height: 18,
            borderRadius: '50%',
            background: 'radial-gradient(circle at 35% 35%, var(--accent-to), var(--accent-from) 60%, #12052a)',
          }}
        />
      ) : null}
      <div
        style={{
          position: 'absolute',
          left: 12,
          right: 12,
          top: 14,
          bottom: 12,
          display: 'flex',
          alignItems: 'center',
          gap: 6,
          padding: '0 10px',
          ...look.panel,
        }}
      >
        <span style={{ width: 30, height: 12, flex: 'none', ...look.button }} />
        <span style={{ flex: 1, height: 5, borderRadius: value === 'pixel' ? 0 : 3, background: 'rgba(255,255,255,0.2)' }} />
      </div>
    </div>
  );
}

export interface StyleCardProps {
  value: UiStyle;
  label: string;
  description: string;
  selected: boolean;
  disabled?: boolean;
  onSelect: () => void;
}

export function StyleCard({ value, label, description, selected, disabled = false, onSelect }: StyleCardProps) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      disabled={disabled}
      onClick={onSelect}
      style={{
        display: 'flex',
        flexDirection: 'column',
        gap: 10,
        padding: 12,
        borderRadius: 16,
        textAlign: 'left',
        background: selected ? 'rgba(var(--accent-to-rgb),0.14)' : 'rgba(255,255,255,0.04)',
        border: `1px solid ${selected ? 'rgba(var(--accent-to-rgb),0.6)' : 'rgba(255,255,255,0.10)'}`,
        cursor: disabled ? 'not-allowed' : 'pointer',
        opacity: disabled ? 0.55 : 1,
      }}
    >
      <StylePreview value={value} />
      <span style={{ display: 'flex', alignItems: 'center', gap: 6 }}>
        {selected ? <Icon name="check" size={15} style={{ color: 'var(--accent-text)' }} /> : null}
        <span style={{ fontSize: 13.5, fontWeight: 700 }}>{label}</span>
      </span>
      <span style={{ fontSize: 11.5, color: 'rgba(232,236,247,0.5)', lineHeight: 1.4 }}>{description}</span>
    </button>
  );
}
