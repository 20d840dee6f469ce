import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { backend } from '../../core/backend';
import type { SavedSkin, SkinLibrary as LibraryAnswer, SkinModel } from '../../core/records';
import { limits, useLauncherStore } from '../../store';
import { GlassPanel } from '../../ui/GlassPanel';
import { Icon } from '../../ui/Icon';
import { useDraftText, useFormDraft, type FormDraft } from '../../ui/formDraft';
import { isFormEnter } from '../../ui/formEnter';
import { useShownText } from '../../ui/textSource';
import { Spinner } from '../../ui/Spinner';
import { errorMessage, noteText, sectionHeading } from '../common/ScreenFrame';
import { SkinHead } from './SkinHead';
import { skinTexts as t } from './texts';

export interface SkinLibraryProps {
  reloadKey: number;
  onApplied: (model: SkinModel) => void;
}

/** How long a first click on the bin waits for the second. */
export const deleteConfirmMs = 4_000;

interface Renaming {
  id: string;
  name: string;
}

interface TypedName {
  name: string;
}

const typedNameOf = (d: TypedName) => d.name;

// The name being typed lives in a draft, and the input shows it by itself: a
// key renders nothing in React, and lays out and repaints the input alone.
function RenameInput({ typed, onCommit, onCancel }: { typed: FormDraft<TypedName>; onCommit: () => void; onCancel: () => void }) {
  const input = useRef<HTMLInputElement>(null);
  const shown = useShownText(input, useDraftText(typed, typedNameOf), (name) => typed.setState({ name }));
  return (
    <input
      ref={input}
      className="inline-input"
      aria-label={t.rename}
      autoFocus
      {...shown}
      maxLength={limits.savedSkinNameMax}
      onClick={(event) => event.stopPropagation()}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (isFormEnter(event)) onCommit();
        else if (event.key === 'Escape') onCancel();
      }}
      onBlur={onCommit}
    />
  );
}

export function SkinLibrary({ reloadKey, onApplied }: SkinLibraryProps) {
  const toast = useLauncherStore((s) => s.toast);
  const refreshProfile = useLauncherStore((s) => s.refreshProfile);
  const [skins, setSkins] = useState<SavedSkin[] | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const typedName = useFormDraft<TypedName>(() => ({ name: '' }));
  const [marked, setMarked] = useState<string | null>(null);
  const busyRef = useRef<string | null>(null);

  useEffect(() => {
    let current = true;
    backend.listSkins().then(
      (answer) => current && setSkins(answer.skins),
      () => current && setSkins([]),
    );
    // A newer request or leaving the screen makes this answer stale.
    return () => {
      current = false;
    };
  }, [reloadKey]);

  useEffect(() => {
    if (marked === null) return;
    const timer = setTimeout(() => setMarked(null), deleteConfirmMs);
    return () => clearTimeout(timer);
  }, [marked]);

  async function run(id: string, call: () => Promise<LibraryAnswer>, success: string | null): Promise<boolean> {
    busyRef.current = id;
    setBusy(id);
    try {
      const answer = await call();
      setSkins(answer.skins);
      if (success) toast('success', success);
      return true;
    } catch (error) {
      toast('error', errorMessage(error, t.actionFailed));
      return false;
    } finally {
      busyRef.current = null;
      setBusy(null);
    }
  }

  async function putOn(skin: SavedSkin) {
    if (skin.active || busyRef.current !== null) return;
    const ok = await run(skin.id, () => backend.applySkin(skin.id), t.putOn(skin.name || t.putOnDefaultName));
    if (!ok) return;
    await refreshProfile();
    onApplied(skin.model === 'slim' ? 'slim' : 'classic');
  }

  // The field in edit, read synchronously: the field losing focus as it closes must not commit twice
  // (or commit after Escape).
  const renamingRef = useRef<string | null>(null);
  function editName(next: Renaming | null) {
    renamingRef.current = next?.id ?? null;
    if (next) typedName.setState({ name: next.name });
    setRenaming(next?.id ?? null);
  }

  function commitRename() {
    const id = renamingRef.current;
    if (id === null) return;
    const { name } = typedName.getState();
    editName(null);
    void run(id, () => backend.renameSkin(id, name), null);
  }

  function clickBin(skin: SavedSkin) {
    if (marked !== skin.id) {
      setMarked(skin.id);
      return;
    }
    setMarked(null);
    void run(skin.id, () => backend.deleteSkin(skin.id), t.deleted);
  }

  function onEntryKey(event: KeyboardEvent, skin: SavedSkin) {
    if (event.target !== event.currentTarget) return;
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    if (renaming === skin.id) return;
    void putOn(skin);
  }

  return (
    <GlassPanel radius={22} padding={20} style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
      <h2 style={sectionHeading}>
        {t.libraryHeading}
        {skins ? <span style={{ marginLeft: 8, fontWeight: 600, color: 'rgba(232,236,247,0.5)' }}>{t.libraryCount(skins.length)}</span> : null}
      </h2>
      <p style={noteText}>{t.libraryIntro}</p>
      {skins === null ? (
        <Spinner />
      ) : skins.length === 0 ? (
        <p style={{ ...noteText, color: 'rgba(232,236,247,0.45)' }}>{t.libraryEmpty}</p>
      ) : (
        <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fill, minmax(180px, 1fr))', gap: 8 }}>
          {skins.map((skin) => {
            const editing = renaming === skin.id;
            const isMarked = marked === skin.id;
            return (
              <div
                key={skin.id}
                role="button"
                tabIndex={0}
                aria-pressed={skin.active}
                aria-label={skin.name || t.unnamed}
                title={skin.active ? t.wornTip : t.putOnTip}
                className={`skin-entry${skin.active ? ' is-active' : ''}${busy === skin.id ? ' is-busy' : ''}`}
                onClick={() => void putOn(skin)}
                onKeyDown={(event) => onEntryKey(event, skin)}
              >
                <SkinHead url={skin.url} size={34} />
                <div style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column', gap: 2 }}>
                  {editing ? (
                    <RenameInput typed={typedName} onCommit={commitRename} onCancel={() => editName(null)} />
                  ) : (
                    <span className="community-name plain-text" style={{ whiteSpace: 'nowrap', fontSize: 13 }}>
                      {skin.name || t.unnamed}
                    </span>
                  )}
                  <span className="community-name" style={{ fontSize: 11.5, fontWeight: 500, color: skin.active ? 'var(--accent-text)' : 'rgba(232,236,247,0.5)' }}>
                    {skin.active ? t.worn : skin.model === 'slim' ? t.slimArms : t.classicArms}
                  </span>
                </div>
                <div style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
                <button
                  type="button"
                  className="icon-btn"
                  style={{ width: 26, height: 26, borderRadius: 8 }}
                  aria-label={t.rename}
                  title={t.rename}
                  onClick={(event) => {
                    event.stopPropagation();
                    editName({ id: skin.id, name: skin.name });
                  }}
                  onKeyDown={(event) => event.stopPropagation()}
                >
                  <Icon name="edit" size={14} />
                </button>
                {skin.active ? null : (
                  <button
                    type="button"
                    className={`icon-btn${isMarked ? ' icon-btn--armed' : ''}`}
                    style={{ width: 26, height: 26, borderRadius: 8 }}
                    aria-label={isMarked ? t.confirmDelete : t.delete}
                    title={isMarked ? t.confirmDeleteTip : t.delete}
                    onClick={(event) => {
                      event.stopPropagation();
                      clickBin(skin);
                    }}
                    onKeyDown={(event) => event.stopPropagation()}
                  >
                    <Icon name="trash" size={14} />
                  </button>
                )}
                </div>
              </div>
            );
          })}
        </div>
      )}
    </GlassPanel>
  );
}
