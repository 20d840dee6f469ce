import type { BuildEntry, ConfigPreset } from '../../core/nativeTypes';
import { GlassPanel } from '../../ui/GlassPanel';
import { Icon } from '../../ui/Icon';
import { dimText } from './helpers';
import { IconButton, PresetRow } from './widgets';

export interface AddonPanelProps {
  /** The player's active build; none while the plain server pack is played. */
  addon: BuildEntry | null;
  presets: readonly ConfigPreset[];
  presetId: string;
  applying: boolean;
  disabled: boolean;
  onPreset: (id: string) => void;
  onOpenFolder: () => void;
}

export function AddonPanel({ addon, presets, presetId, applying, disabled, onPreset, onOpenFolder }: AddonPanelProps) {
  return (
    <GlassPanel glow radius={20} padding={16} style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 12 }}>
        <span
          aria-hidden
          style={{
            width: 38,
            height: 38,
            flex: 'none',
            display: 'inline-flex',
            alignItems: 'center',
            justifyContent: 'center',
            borderRadius: 12,
            color: '#fff',
            background: 'linear-gradient(135deg, var(--accent-from), var(--accent-to))',
          }}
        >
          <Icon name="check" size={19} />
        </span>
        <div style={{ flex: 1, minWidth: 0 }}>
          <div style={{ fontSize: 14.5, fontWeight: 750, color: '#f5f7ff' }}>Сборка Zarvo подключена всегда</div>
          <div style={{ fontSize: 12, color: dimText(0.55), marginTop: 2 }}>
            {addon
              ? `Сейчас: Zarvo + ваша сборка «${addon.name}».`
              : 'Сейчас: чистая Zarvo. Выберите свою сборку ниже, чтобы добавить к ней моды.'}
          </div>
        </div>
        <IconButton name="folder" title="Открыть папку игры" onClick={onOpenFolder} />
      </div>
      {addon ? null : (
        <PresetRow
          label="Конфиг для чистой Zarvo"
          presetId={presetId}
          presets={presets}
          disabled={disabled}
          applying={applying}
          onPreset={onPreset}
          style={{ marginLeft: 50 }}
        />
      )}
    </GlassPanel>
  );
}
