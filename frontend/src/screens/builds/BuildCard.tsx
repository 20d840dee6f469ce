import type { ReactNode } from 'react';
import { ridesOnServerPack } from '../../core/builds';
import type { BuildEntry, ConfigPreset, ModCheckResult } from '../../core/nativeTypes';
import { Button } from '../../ui/Button';
import { Icon } from '../../ui/Icon';
import { useLauncherStore } from '../../store';
import { buildSubtitle, dimText, problemsHead } from './helpers';
import { DuplicatesNote, PresetRow } from './widgets';

/** A build's mod check: running, answered, or failed with its text. */
export type ModCheck = 'loading' | ModCheckResult | { error: string };

export const checkResult = (check: ModCheck | undefined): ModCheckResult | null =>
  check && check !== 'loading' && !('error' in check) ? check : null;

function Switch({ on }: { on: boolean }) {
  return (
    <span
      aria-hidden
      style={{
        position: 'relative',
        width: 36,
        height: 20,
        flex: 'none',
        borderRadius: 999,
        background: on ? 'linear-gradient(135deg, var(--accent-from), var(--accent-to))' : 'rgba(255,255,255,0.12)',
        transition: 'background 0.2s',
      }}
    >
      <span
        style={{
          position: 'absolute',
          top: 2,
          left: on ? 18 : 2,
          width: 16,
          height: 16,
          borderRadius: 999,
          background: '#fff',
          transition: 'left 0.2s',
        }}
      />
    </span>
  );
}

export interface BuildCardProps {
  build: BuildEntry;
  selected: boolean;
  disabled: boolean;
  check: ModCheck | undefined;
  onToggle: () => void;
  onRecheck: () => void;
  onDisableMod: (file: string) => void;
  actions: ReactNode;
  presets: readonly ConfigPreset[];
  applying: boolean;
  onPreset: (id: string) => void;
}

export function BuildCard({
  build,
  selected,
  disabled,
  check,
  onToggle,
  onRecheck,
  onDisableMod,
  actions,
  presets,
  applying,
  onPreset,
}: BuildCardProps) {
  const packMinecraft = useLauncherStore((s) => s.packMinecraft);
  const rides = ridesOnServerPack(build);
  const result = checkResult(check);
  const problems = result?.problems.filter((p) => !p.duplicate) ?? [];
  const duplicates = result?.problems.filter((p) => p.duplicate) ?? [];
  const subtitle = buildSubtitle(build, rides, result ? result.compatible.length : null, packMinecraft);

  return (
    <div
      className="build-card"
      data-selected={selected}
      style={{
        display: 'flex',
        flexDirection: 'column',
        gap: 8,
        padding: '6px 12px 12px 6px',
        borderRadius: 16,
        background: selected ? 'rgba(var(--accent-to-rgb),0.13)' : 'rgba(255,255,255,0.04)',
        border: `1px solid ${selected ? 'rgba(var(--accent-to-rgb),0.55)' : 'rgba(255,255,255,0.10)'}`,
        opacity: rides ? 1 : 0.75,
      }}
    >
      <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
        <button
          type="button"
          aria-pressed={selected}
          disabled={disabled || !rides}
          title={selected ? 'Нажмите, чтобы отключить' : 'Нажмите, чтобы подключить поверх Zarvo'}
          onClick={onToggle}
          style={{
            flex: 1,
            minWidth: 0,
            display: 'flex',
            alignItems: 'center',
            gap: 12,
            padding: '6px 8px',
            background: 'transparent',
            border: 'none',
            borderRadius: 12,
            color: 'inherit',
            textAlign: 'left',
            fontFamily: 'inherit',
            cursor: disabled || !rides ? 'default' : 'pointer',
          }}
        >
          <Switch on={selected} />
          <Icon name="box" size={18} style={{ color: selected ? 'var(--accent-text)' : dimText(0.5) }} />
          <span style={{ display: 'flex', flexDirection: 'column', minWidth: 0, gap: 2 }}>
            <span style={{ display: 'flex', alignItems: 'baseline', gap: 8, minWidth: 0 }}>
              <span style={{ fontSize: 14, fontWeight: 700, color: '#f5f7ff', overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
                {build.name}
              </span>
              {selected ? (
                <span style={{ fontSize: 11, fontWeight: 700, color: 'var(--accent-text)', whiteSpace: 'nowrap' }}>
                  подключена к Zarvo
                </span>
              ) : null}
            </span>
            <span
              className="build-card__subtitle"
              style={{ fontSize: 11.5, color: dimText(0.45), overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
            >
              {subtitle}
            </span>
          </span>
        </button>
        <div style={{ display: 'flex', alignItems: 'center', gap: 6, flex: 'none' }}>{actions}</div>
      </div>

      {rides ? (
        <PresetRow
          label={`Конфиг для сборки ${build.name}`}
          presetId={build.configPreset}
          presets={presets}
          disabled={disabled}
          applying={applying}
          onPreset={onPreset}
          style={{ marginLeft: 56 }}
        />
      ) : null}

      {rides ? (
        <div style={{ marginLeft: 56 }} className="build-card__check">
          {!check || check === 'loading' ? (
            <div style={{ fontSize: 12, color: dimText(0.45) }}>Проверяю совместимость с Zarvo…</div>
          ) : 'error' in check ? (
            <div style={{ fontSize: 12, color: '#fda4af', whiteSpace: 'pre-wrap' }}>{check.error}</div>
          ) : problems.length === 0 ? (
            <div style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
              <div style={{ display: 'flex', alignItems: 'center', gap: 6, fontSize: 12, color: '#6ee7b7' }}>
                <Icon name="check" size={14} />
                Все моды совместимы со сборкой Zarvo
              </div>
              {duplicates.length > 0 ? <DuplicatesNote duplicates={duplicates} /> : null}
            </div>
          ) : (
            <ProblemsBox>
              <div style={{ display: 'flex', alignItems: 'center', gap: 7, fontSize: 12.5, fontWeight: 700, color: '#fecdd3' }}>
                <Icon name="alert" size={15} />
                {problemsHead(problems.length)}
              </div>
              {problems.map((p) => (
                <div key={p.file} style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
                  <div style={{ flex: 1, minWidth: 0 }}>
                    <div title={p.file} style={{ fontSize: 12.5, fontWeight: 650, color: '#f5f7ff' }}>
                      {p.name}
                    </div>
                    <div style={{ fontSize: 11.5, color: dimText(0.6), whiteSpace: 'pre-wrap' }}>{p.reason}</div>
                  </div>
                  <Button size="sm" variant="subtle" iconLeft="trash" disabled={disabled} onClick={() => onDisableMod(p.file)}>
                    Убрать
                  </Button>
                </div>
              ))}
              {duplicates.length > 0 ? <DuplicatesNote duplicates={duplicates} /> : null}
              <button
                type="button"
                onClick={onRecheck}
                style={{
                  alignSelf: 'flex-start',
                  padding: 0,
                  background: 'none',
                  border: 'none',
                  fontSize: 12,
                  fontFamily: 'inherit',
                  color: 'var(--accent-text)',
                  cursor: 'pointer',
                }}
              >
                Проверить снова
              </button>
            </ProblemsBox>
          )}
        </div>
      ) : null}
    </div>
  );
}

function ProblemsBox({ children }: { children: ReactNode }) {
  return (
    <div
      className="build-card__problems"
      style={{
        display: 'flex',
        flexDirection: 'column',
        gap: 9,
        padding: '10px 12px',
        borderRadius: 12,
        background: 'rgba(251,113,133,0.08)',
        border: '1px solid rgba(251,113,133,0.35)',
      }}
    >
      {children}
    </div>
  );
}

