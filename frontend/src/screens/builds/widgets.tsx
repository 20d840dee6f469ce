// Small controls of the Builds screen and its panels.

import type { CSSProperties } from 'react';
import type { ConfigPreset, ModProblem } from '../../core/nativeTypes';
import { Button } from '../../ui/Button';
import { Icon, type IconName } from '../../ui/Icon';
import { TextField } from '../../ui/TextField';
import type { TextSource } from '../../ui/textSource';
import { dimText, presetSelectStyle } from './helpers';

export interface IconButtonProps {
  name: IconName;
  title: string;
  onClick: () => void;
  disabled?: boolean;
}

export function IconButton({ name, title, onClick, disabled = false }: IconButtonProps) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      disabled={disabled}
      onClick={onClick}
      style={{
        width: 34,
        height: 34,
        flex: 'none',
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        borderRadius: 10,
        background: 'rgba(255,255,255,0.05)',
        border: '1px solid rgba(255,255,255,0.10)',
        color: '#e8ecf7',
        opacity: disabled ? 0.5 : 1,
        cursor: disabled ? 'not-allowed' : 'pointer',
      }}
    >
      <Icon name={name} size={15} />
    </button>
  );
}

export interface ChipOption<T extends string> {
  value: T;
  label: string;
}

export interface OptionChipsProps<T extends string> {
  options: readonly ChipOption<T>[];
  value: T;
  onChange: (value: T) => void;
  disabled?: boolean;
}

export function OptionChips<T extends string>({ options, value, onChange, disabled = false }: OptionChipsProps<T>) {
  return (
    <div style={{ display: 'flex', flexWrap: 'wrap', gap: 8 }}>
      {options.map((option) => {
        const chosen = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            aria-pressed={chosen}
            disabled={disabled}
            onClick={() => onChange(option.value)}
            style={{
              padding: '7px 13px',
              borderRadius: 10,
              fontSize: 12.5,
              fontWeight: 650,
              fontFamily: 'inherit',
              background: chosen ? 'rgba(var(--accent-to-rgb),0.16)' : 'rgba(255,255,255,0.04)',
              border: `1px solid ${chosen ? 'rgba(var(--accent-to-rgb),0.55)' : 'rgba(255,255,255,0.10)'}`,
              color: chosen ? 'var(--accent-text)' : dimText(0.72),
              opacity: disabled ? 0.6 : 1,
              cursor: disabled ? 'default' : 'pointer',
              pointerEvents: disabled ? 'none' : undefined,
            }}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}

export interface PickerFieldProps {
  label: string;
  value: string | TextSource;
  onChange?: (text: string) => void;
  placeholder?: string | TextSource;
  error?: string | null;
  tries?: number;
  hint?: string | null;
  icon?: IconName;
  onPick: () => void;
  disabled?: boolean;
}

const ignoreTyping = () => undefined;

export function PickerField({ label, value, onChange, placeholder, error, tries, hint, icon, onPick, disabled = false }: PickerFieldProps) {
  const readOnly = disabled || !onChange;
  return (
    <div style={{ display: 'flex', gap: 10, alignItems: 'flex-start' }}>
      <TextField
        label={label}
        value={value}
        onChange={onChange ?? ignoreTyping}
        placeholder={placeholder}
        error={error}
        tries={tries}
        hint={hint}
        icon={icon}
        disabled={readOnly}
        style={{ flex: 1, minWidth: 0 }}
      />
      <Button size="md" variant="subtle" iconLeft="folder" onClick={onPick} disabled={disabled} style={{ marginTop: 26 }}>
        Выбрать…
      </Button>
    </div>
  );
}

export const noPresetText = 'Без сохранённого конфига';

/** The id shown in a preset select: the saved one when it is still loaded, else none. */
export function shownPresetId(presetId: string, presets: readonly ConfigPreset[]): string {
  return presets.some((p) => p.id === presetId) ? presetId : '';
}

export interface PresetSelectProps {
  label: string;
  presetId: string;
  presets: readonly ConfigPreset[];
  disabled: boolean;
  applying: boolean;
  onPreset: (id: string) => void;
  style?: CSSProperties;
}

/** The "Конфиг" row of a card: the preset select and, while a preset is copied, "Применяю…". */
export function PresetRow({ label, presetId, presets, disabled, applying, onPreset, style }: PresetSelectProps) {
  return (
    <div style={{ display: 'flex', alignItems: 'center', gap: 8, ...style }}>
      <Icon name="sliders" size={15} style={{ color: dimText(0.55) }} />
      <span style={{ fontSize: 12, fontWeight: 600, color: dimText(0.72) }}>Конфиг</span>
      <select
        aria-label={label}
        value={shownPresetId(presetId, presets)}
        disabled={disabled || applying}
        onChange={(event) => onPreset(event.target.value)}
        style={{ ...presetSelectStyle, opacity: disabled || applying ? 0.6 : 1 }}
      >
        <option value="">{noPresetText}</option>
        {presets.map((p) => (
          <option key={p.id} value={p.id}>
            {p.name}
          </option>
        ))}
      </select>
      {applying ? <span style={{ fontSize: 11.5, color: 'var(--accent-text)' }}>Применяю…</span> : null}
    </div>
  );
}

export function DuplicatesNote({ duplicates }: { duplicates: readonly ModProblem[] }) {
  return (
    <div title={duplicates.map((d) => d.file).join(', ')} style={{ fontSize: 11.5, color: 'rgba(232,236,247,0.5)' }}>
      {`Уже есть в Zarvo (используются её версии): ${duplicates.map((d) => d.name).join(', ')}.`}
    </div>
  );
}
