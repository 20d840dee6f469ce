import { useState } from 'react';
import { commands } from '../../core/commands';
import type { ConfigPreset } from '../../core/nativeTypes';
import { openDialog, type OpenDialogOptions } from '../../platform/shell';
import { useLauncherStore } from '../../store';
import { Button } from '../../ui/Button';
import { formatBytes } from '../../ui/format';
import { GlassPanel } from '../../ui/GlassPanel';
import { Icon } from '../../ui/Icon';
import { DraftTextField } from '../../ui/DraftTextField';
import { textOf, useFormDraft } from '../../ui/formDraft';
import { dimText, failureText, filesText, lastPathPart, noteStyle, withoutZip } from './helpers';
import { IconButton } from './widgets';

export const presetPickers = {
  folder: { directory: true, multiple: false, title: 'Папка с конфигами (config) или вся папка сборки' },
  archive: { multiple: false, title: 'ZIP-архив с конфигами', filters: [{ name: 'ZIP-архив', extensions: ['zip'] }] },
} satisfies Record<string, OpenDialogOptions>;

export const currentSettingsName = 'Мои текущие настройки';

/** The name a new preset gets: the typed one, else what the source suggests. */
export function presetName(typed: string, fallback: string): string {
  const name = typed.trim();
  return name !== '' ? name : fallback;
}

interface NewPreset {
  name: string;
}

export interface ConfigPresetsPanelProps {
  disabled: boolean;
  gameFolder: string;
}

export function ConfigPresetsPanel({ disabled, gameFolder }: ConfigPresetsPanelProps) {
  const presets = useLauncherStore((s) => s.configPresets);
  // The typed name lives in a draft: a key re-renders the field, not the list of presets.
  const typed = useFormDraft<NewPreset>(() => ({ name: '' }));
  const name = () => typed.getState().name;
  const [busy, setBusy] = useState(false);
  const [deleteAsked, setDeleteAsked] = useState<string | null>(null);
  const { toast } = useLauncherStore.getState();

  const save = async (make: () => Promise<ConfigPreset>) => {
    setBusy(true);
    try {
      const preset = await make();
      toast('success', `Конфиг «${preset.name}» сохранён: ${filesText(preset.files)}.`);
      typed.setState({ name: '' });
    } catch (error) {
      toast('error', failureText(error, 'Не удалось сохранить конфиг.'));
    } finally {
      setBusy(false);
    }
  };

  const fromPicked = async (options: Parameters<typeof openDialog>[0], suggested: (path: string) => string) => {
    let chosen: string | string[] | null;
    try {
      chosen = await openDialog(options);
    } catch (error) {
      toast('error', failureText(error, 'Не удалось сохранить конфиг.'));
      return;
    }
    if (typeof chosen !== 'string' || chosen === '') return;
    const path = chosen;
    await save(() => useLauncherStore.getState().importConfigPreset(presetName(name(), suggested(path)), path));
  };

  const remove = async (preset: ConfigPreset) => {
    setBusy(true);
    try {
      await useLauncherStore.getState().deleteConfigPreset(preset.id);
      toast('info', `Конфиг «${preset.name}» удалён. В сборках остаются уже скопированные файлы.`);
    } catch (error) {
      toast('error', failureText(error, 'Не удалось удалить конфиг.'));
    } finally {
      setBusy(false);
      setDeleteAsked(null);
    }
  };

  return (
    <GlassPanel radius={22} padding={20} style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 9 }}>
        <Icon name="sliders" size={17} style={{ color: 'var(--accent-text)' }} />
        <h2 style={{ margin: 0, fontSize: 15, fontWeight: 700, color: '#f5f7ff' }}>Мои конфиги</h2>
      </div>
      <div style={{ fontSize: 12.5, color: dimText(0.5), lineHeight: 1.45 }}>
        Сохраните свои настройки модов (бинды, миникарта, HUD, шейдеры…) один раз и выбирайте их для любой сборки.
        Подойдёт папка <b>config</b>, вся папка сборки или ZIP-архив.
      </div>
      <DraftTextField
        draft={typed}
        bind={textOf<NewPreset>('name')}
        label="Название нового конфига"
        icon="sliders"
        placeholder="Необязательно — возьмём имя папки или архива"
        maxLength={60}
        disabled={disabled || busy}
      />
      <div style={{ display: 'flex', flexWrap: 'wrap', gap: 10 }}>
        <Button
          size="sm"
          iconLeft="folder"
          disabled={disabled}
          loading={busy}
          onClick={() => void fromPicked(presetPickers.folder, lastPathPart)}
        >
          Добавить из папки…
        </Button>
        <Button
          size="sm"
          variant="subtle"
          iconLeft="upload"
          disabled={disabled || busy}
          onClick={() => void fromPicked(presetPickers.archive, (path) => withoutZip(lastPathPart(path)))}
        >
          Добавить из ZIP…
        </Button>
      </div>
      <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
        <span style={{ fontSize: 12, color: dimText(0.55) }}>или</span>
        <Button
          size="sm"
          variant="subtle"
          iconLeft="download"
          disabled={disabled || busy}
          onClick={() =>
            void save(() =>
              useLauncherStore.getState().saveConfigPresetFromBuild(presetName(name(), currentSettingsName), gameFolder),
            )
          }
        >
          Сохранить текущие настройки игры
        </Button>
      </div>
      {presets.length === 0 ? (
        <div style={noteStyle}>Пока нет сохранённых конфигов.</div>
      ) : (
        <div style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
          {presets.map((preset) => (
            <div
              key={preset.id}
              className="preset-row"
              style={{
                display: 'flex',
                alignItems: 'center',
                gap: 10,
                padding: '9px 12px',
                borderRadius: 12,
                background: 'rgba(255,255,255,0.04)',
                border: '1px solid rgba(255,255,255,0.09)',
              }}
            >
              <Icon name="sliders" size={17} style={{ color: 'var(--accent-text)' }} />
              <div style={{ flex: 1, minWidth: 0 }}>
                <div style={{ fontSize: 13, fontWeight: 650, color: '#f5f7ff', overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
                  {preset.name}
                </div>
                <div style={{ fontSize: 11, color: dimText(0.45) }}>{`${filesText(preset.files)} · ${formatBytes(preset.bytes)}`}</div>
              </div>
              <IconButton
                name="folder"
                title="Открыть папку"
                onClick={() => void commands.open_dir(preset.path).catch(() => undefined)}
              />
              {deleteAsked === preset.id ? (
                <Button size="sm" variant="danger" loading={busy} disabled={disabled} onClick={() => void remove(preset)}>
                  Удалить?
                </Button>
              ) : (
                <IconButton
                  name="trash"
                  title="Удалить конфиг"
                  disabled={disabled || busy}
                  onClick={() => setDeleteAsked(preset.id)}
                />
              )}
            </div>
          ))}
        </div>
      )}
    </GlassPanel>
  );
}
