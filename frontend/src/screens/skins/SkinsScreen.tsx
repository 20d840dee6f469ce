import { useState } from 'react';
import { backend } from '../../core/backend';
import type { SkinModel } from '../../core/records';
import { commands } from '../../core/commands';
import type { SkinPreview } from '../../core/nativeTypes';
import { openDialog } from '../../platform/shell';
import { limits, useLauncherStore } from '../../store';
import { Button } from '../../ui/Button';
import { formatBytes } from '../../ui/format';
import { GlassPanel } from '../../ui/GlassPanel';
import { Icon } from '../../ui/Icon';
import { SkinView } from '../../ui/SkinView';
import { errorMessage, noteText, ScreenFrame, sectionHeading } from '../common/ScreenFrame';
import { dataUrlBytes, fileNameOf } from './skinFiles';
import { SkinLibrary } from './SkinLibrary';
import { skinTexts as t } from './texts';

interface Selection {
  path: string;
  preview: SkinPreview;
  bytes: Uint8Array;
}

const models: { model: SkinModel; label: string; hint: string }[] = [
  { model: 'classic', label: t.classicChoice, hint: t.classicHint },
  { model: 'slim', label: t.slimChoice, hint: t.slimHint },
];

export function SkinsScreen() {
  const user = useLauncherStore((s) => s.auth.user);
  const toast = useLauncherStore((s) => s.toast);
  const refreshProfile = useLauncherStore((s) => s.refreshProfile);
  const [selection, setSelection] = useState<Selection | null>(null);
  const [reading, setReading] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Taken from the profile once; later profile reloads leave the choice alone.
  const [model, setModel] = useState<SkinModel>(() => (user?.skinModel === 'slim' ? 'slim' : 'classic'));
  const [reloadKey, setReloadKey] = useState(0);

  const current = user?.skinUrl || null;
  const shown = selection?.preview.dataUrl ?? current;
  const tooLarge = selection !== null && selection.bytes.length > limits.skinMaxBytes;

  async function choose() {
    const picked = await openDialog({
      directory: false,
      multiple: false,
      title: t.dialogTitle,
      filters: [{ name: t.dialogFilter, extensions: ['png'] }],
    }).catch(() => null);
    if (typeof picked !== 'string') return;
    setReading(true);
    setError(null);
    try {
      const preview = await commands.read_skin_preview(picked);
      setSelection({ path: picked, preview, bytes: dataUrlBytes(preview.dataUrl) });
    } catch (failure) {
      setSelection(null);
      // The native check rejects with its own plain text; players see one fixed sentence.
      setError(errorMessage(failure, t.readFailed));
    } finally {
      setReading(false);
    }
  }

  async function upload() {
    if (!selection || tooLarge) return;
    setUploading(true);
    setError(null);
    try {
      await backend.uploadSkin(selection.bytes, fileNameOf(selection.path), model);
      await refreshProfile();
      setSelection(null);
      setReloadKey((k) => k + 1);
      toast('success', t.uploaded);
    } catch (failure) {
      const text = errorMessage(failure, t.uploadFailed);
      setError(text);
      toast('error', text);
    } finally {
      setUploading(false);
    }
  }

  const caption = selection ? t.previewNew : current ? t.previewCurrent : t.previewNone;

  return (
    <ScreenFrame title={t.title}>
      <div style={{ display: 'grid', gridTemplateColumns: 'minmax(220px, 280px) 1fr', gap: 20, alignItems: 'start' }}>
        <GlassPanel
          radius={24}
          padding={22}
          style={{ display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 14 }}
        >
          <SkinView src={shown} model={model} scale={7} />
          <div style={{ textAlign: 'center', display: 'flex', flexDirection: 'column', gap: 4 }}>
            <span style={{ fontSize: 13.5, fontWeight: 650 }}>{caption}</span>
            {selection ? (
              <span style={{ fontSize: 12, color: 'rgba(232,236,247,0.55)', fontVariantNumeric: 'tabular-nums' }}>
                {selection.preview.width}×{selection.preview.height} · {model === 'slim' ? t.slim : t.classic} ·{' '}
                {formatBytes(selection.bytes.length)}
              </span>
            ) : null}
          </div>
        </GlassPanel>

        <div style={{ display: 'flex', flexDirection: 'column', gap: 16, minWidth: 0 }}>
          <GlassPanel radius={22} padding={20} style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
            <h2 style={sectionHeading}>{t.uploadHeading}</h2>
            <p style={noteText}>{t.rules}</p>
            <div style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
              <span style={{ fontSize: 12.5, fontWeight: 600, color: 'rgba(232,236,247,0.72)' }}>{t.armsCaption}</span>
              <div style={{ display: 'flex', gap: 8 }}>
                {models.map((m) => (
                  <button
                    key={m.model}
                    type="button"
                    className="choice-card"
                    aria-pressed={model === m.model}
                    onClick={() => setModel(m.model)}
                  >
                    <span style={{ fontSize: 13.5, fontWeight: 650 }}>{m.label}</span>
                    <span style={{ fontSize: 11.5, color: 'rgba(232,236,247,0.55)' }}>{m.hint}</span>
                  </button>
                ))}
              </div>
            </div>
            {selection ? (
              <div className="community-row" style={{ padding: '6px 6px 6px 12px' }}>
                <Icon name="skin" size={18} style={{ color: 'var(--accent-text)' }} />
                <span className="community-name" title={selection.path} style={{ flex: 1 }}>
                  {fileNameOf(selection.path)}
                </span>
                <button
                  type="button"
                  className="icon-btn"
                  aria-label={t.clearSelection}
                  title={t.clearSelection}
                  onClick={() => {
                    setSelection(null);
                    setError(null);
                  }}
                >
                  <Icon name="close" size={16} />
                </button>
              </div>
            ) : null}
            {tooLarge || error ? (
              <div className="alert-box" role="alert">
                <Icon name="alert" size={18} style={{ flex: 'none' }} />
                <span>{tooLarge ? t.tooLarge(formatBytes(selection.bytes.length)) : error}</span>
              </div>
            ) : null}
            <div style={{ display: 'flex', gap: 10, flexWrap: 'wrap' }}>
              <Button iconLeft="folder" loading={reading} onClick={() => void choose()}>
                {t.choose}
              </Button>
              <Button
                variant="primary"
                iconLeft="upload"
                loading={uploading}
                disabled={!selection || tooLarge}
                onClick={() => void upload()}
              >
                {t.upload}
              </Button>
            </div>
          </GlassPanel>

          <SkinLibrary reloadKey={reloadKey} onApplied={setModel} />

          <GlassPanel radius={22} padding={20} style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
            <h2 style={sectionHeading}>{t.helpHeading}</h2>
            <ul style={{ margin: 0, paddingLeft: 18, display: 'flex', flexDirection: 'column', gap: 6 }}>
              {t.help.map((line) => (
                <li key={line} style={{ ...noteText, fontSize: 12.5 }}>
                  {line}
                </li>
              ))}
            </ul>
          </GlassPanel>
        </div>
      </div>
    </ScreenFrame>
  );
}
