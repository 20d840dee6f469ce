import { forwardRef, useCallback } from 'react';
import { newBuildDir } from '../../core/builds';
import type { ConfigPreset } from '../../core/nativeTypes';
import { openDialog, type OpenDialogOptions } from '../../platform/shell';
import { Button } from '../../ui/Button';
import { GlassPanel } from '../../ui/GlassPanel';
import { DraftTextField } from '../../ui/DraftTextField';
import { triesOf, useDraftText, useDraftValue, type DraftBinding, type FormDraft, type Tries } from '../../ui/formDraft';
import { useTextFollowingTyping } from '../../ui/textSource';
import {
  buildNameFromFolder,
  buildSources,
  dimText,
  lastPathPart,
  noFieldErrors,
  selectStyle,
  withoutZip,
  type FieldErrors,
  type SourceKind,
} from './helpers';
import { OptionChips, PickerField, noPresetText } from './widgets';

/** What the editor holds while it is open; its tries are the presses of its save button. */
export interface Draft extends Tries {
  /** "new", or the id of the build being edited. */
  editing: string;
  kind: SourceKind;
  name: string;
  folder: string;
  archive: string;
  preset: string;
  errors: FieldErrors;
  /** The folder was set by hand, by a picker or from an existing build: it no longer follows the name. */
  touched: boolean;
}

export function newDraft(gameFolder: string): Draft {
  return {
    editing: 'new',
    kind: 'empty',
    name: '',
    folder: newBuildDir(gameFolder, ''),
    archive: '',
    preset: '',
    errors: noFieldErrors,
    touched: false,
    tries: 0,
  };
}

export function draftOf(build: { id: string; name: string; clientDir: string; configPreset: string }): Draft {
  return {
    editing: build.id,
    kind: 'folder',
    name: build.name,
    folder: build.clientDir,
    archive: '',
    preset: build.configPreset,
    errors: noFieldErrors,
    touched: true,
    tries: 0,
  };
}

// The editor's changes, each one a pure step from one draft to the next.
export const draftSteps = {
  kind(d: Draft, kind: SourceKind, gameFolder: string): Draft {
    const folder = d.touched ? d.folder : kind === 'folder' ? '' : newBuildDir(gameFolder, d.name);
    return { ...d, kind, folder, errors: noFieldErrors };
  },
  name(d: Draft, name: string, gameFolder: string): Draft {
    const follows = d.editing === 'new' && d.kind !== 'folder' && !d.touched;
    return { ...d, name, folder: follows ? newBuildDir(gameFolder, name) : d.folder };
  },
  folder(d: Draft, folder: string): Draft {
    return { ...d, folder, touched: true };
  },
  pickedBuildFolder(d: Draft, path: string): Draft {
    return { ...d, folder: path, touched: true, name: d.name.trim() === '' ? buildNameFromFolder(path) : d.name };
  },
  pickedInstallFolder(d: Draft, path: string): Draft {
    return { ...d, folder: path, touched: true };
  },
  pickedArchive(d: Draft, path: string, gameFolder: string): Draft {
    const base = d.name.trim() !== '' ? d.name.trim() : withoutZip(lastPathPart(path));
    return {
      ...d,
      archive: path,
      name: d.name.trim() === '' ? base : d.name,
      folder: d.touched ? d.folder : newBuildDir(gameFolder, base),
    };
  },
};

export const pickerOptions = {
  buildFolder: {
    directory: true,
    multiple: false,
    title: 'Выберите папку сборки или саму папку mods (файлы .jar здесь не показываются — это нормально)',
  },
  installFolder: { directory: true, multiple: false, title: 'Куда установить сборку' },
  archive: {
    multiple: false,
    title: 'Выберите ZIP-архив сборки',
    filters: [{ name: 'ZIP-архив', extensions: ['zip'] }],
  },
} satisfies Record<string, OpenDialogOptions>;

async function pickPath(options: Parameters<typeof openDialog>[0]): Promise<string | null> {
  const chosen = await openDialog(options);
  return typeof chosen === 'string' && chosen !== '' ? chosen : null;
}

export interface BuildEditorProps {
  /** The open editor's entries; the screen reads them when it saves. */
  form: FormDraft<Draft>;
  saving: boolean;
  gameFolder: string;
  packMinecraft: string;
  presets: readonly ConfigPreset[];
  onSave: () => void;
  onCancel: () => void;
  onPickFailed: (error: unknown) => void;
}

// The editor reads its draft piece by piece: a key typed into the name
// re-renders the name field and the folder field that follows it, not the
// rest of the panel.
export const BuildEditor = forwardRef<HTMLDivElement, BuildEditorProps>(function BuildEditor(
  { form, saving, gameFolder, packMinecraft, presets, onSave, onCancel, onPickFailed },
  ref,
) {
  const isNew = useDraftValue(form, (d) => d.editing === 'new');
  const kind = useDraftValue(form, (d) => d.kind);
  const archive = useDraftValue(form, (d) => d.archive);
  const preset = useDraftValue(form, (d) => d.preset);
  const zipError = useDraftValue(form, (d) => d.errors.zipPath);
  const tries = useDraftValue(form, triesOf);
  const source = buildSources.find((s) => s.value === kind) ?? buildSources[0]!;
  const change = (step: (d: Draft) => Draft) => form.setState(step(form.getState()), true);
  const nameBinding: DraftBinding<Draft> = {
    read: (d) => d.name,
    write: (name, d) => draftSteps.name(d, name, gameFolder),
  };

  const pick = (options: Parameters<typeof openDialog>[0], apply: (d: Draft, path: string) => Draft) => {
    pickPath(options).then(
      (path) => {
        if (path !== null) change((d) => apply(d, path));
      },
      onPickFailed,
    );
  };

  return (
    <GlassPanel ref={ref} radius={22} padding={20} style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
      <div>
        <h2 style={{ margin: 0, fontSize: 15, fontWeight: 700, color: '#f5f7ff' }}>{isNew ? 'Новая сборка' : 'Изменить сборку'}</h2>
        <div style={{ fontSize: 12.5, color: dimText(0.5), marginTop: 3 }}>
          {`Моды этой сборки подключатся поверх Zarvo (Minecraft ${packMinecraft}, Fabric).`}
        </div>
      </div>

      {isNew ? (
        <div style={{ display: 'flex', flexDirection: 'column', gap: 7 }}>
          <OptionChips
            options={buildSources}
            value={kind}
            disabled={saving}
            onChange={(next) => change((d) => draftSteps.kind(d, next, gameFolder))}
          />
          <div style={{ fontSize: 12, color: dimText(0.5) }}>{source.hint}</div>
        </div>
      ) : null}

      <DraftTextField
        draft={form}
        bind={nameBinding}
        errorOf={(d) => d.errors.name}
        label="Название"
        icon="box"
        placeholder="Моя сборка"
        maxLength={60}
        disabled={saving}
        autoFocus={isNew}
      />

      {isNew && kind === 'zip' ? (
        <PickerField
          label="ZIP-архив"
          value={archive}
          placeholder="Нажмите «Выбрать…»"
          icon="upload"
          error={zipError}
          tries={tries}
          disabled={saving}
          onPick={() => pick(pickerOptions.archive, (d, path) => draftSteps.pickedArchive(d, path, gameFolder))}
        />
      ) : null}

      <BuildFolderField
        form={form}
        folderKind={!isNew || kind === 'folder'}
        gameFolder={gameFolder}
        disabled={saving}
        onPick={() =>
          isNew && kind === 'folder'
            ? pick(pickerOptions.buildFolder, draftSteps.pickedBuildFolder)
            : pick(pickerOptions.installFolder, draftSteps.pickedInstallFolder)
        }
      />

      <div style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
        <label htmlFor="build-editor-preset" style={{ fontSize: 12.5, fontWeight: 600, color: dimText(0.72) }}>
          Конфиг (необязательно)
        </label>
        <select
          id="build-editor-preset"
          value={preset}
          disabled={saving}
          onChange={(event) => {
            const next = event.target.value;
            change((d) => ({ ...d, preset: next }));
          }}
          style={selectStyle}
        >
          <option value="">{isNew && kind !== 'empty' ? 'Взять конфиг из самой сборки (если есть)' : noPresetText}</option>
          {presets.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </select>
        <div style={{ fontSize: 11.5, color: 'rgba(232,236,247,0.42)' }}>Конфиг копируется в игру, когда эта сборка выбрана.</div>
      </div>

      <div style={{ display: 'flex', gap: 10 }}>
        <Button variant="subtle" iconLeft="check" loading={saving} onClick={onSave}>
          {isNew ? 'Создать сборку' : 'Сохранить'}
        </Button>
        <Button variant="ghost" disabled={saving} onClick={onCancel}>
          Отмена
        </Button>
      </div>
    </GlassPanel>
  );
});

interface BuildFolderFieldProps {
  form: FormDraft<Draft>;
  /** The folder is a build's own (an existing build, or a new one made from a folder). */
  folderKind: boolean;
  gameFolder: string;
  disabled: boolean;
  onPick: () => void;
}

const folderOf = (d: Draft) => d.folder;
const nameOf = (d: Draft) => d.name;

// The folder follows the name while untouched, and its placeholder always
// does; both show without rendering, once the name's typing pauses.
function BuildFolderField({ form, folderKind, gameFolder, disabled, onPick }: BuildFolderFieldProps) {
  const name = useDraftText(form, nameOf);
  const folder = useTextFollowingTyping(useDraftText(form, folderOf), name);
  const error = useDraftValue(form, (d) => d.errors.clientDir);
  const tries = useDraftValue(form, triesOf);
  const placeholderOf = useCallback(
    (d: Draft) => newBuildDir(gameFolder, d.name.trim() === '' ? 'build' : d.name),
    [gameFolder],
  );
  const placeholder = useTextFollowingTyping(useDraftText(form, placeholderOf), name);
  return (
    <PickerField
      label={folderKind ? 'Папка сборки' : 'Куда установить'}
      value={folder}
      placeholder={placeholder}
      error={error}
      tries={tries}
      hint={
        folderKind
          ? 'Подойдёт папка сборки, папка mods или папка экземпляра Prism/MultiMC — моды найдутся сами.'
          : 'У каждой сборки своя папка — они не мешают друг другу.'
      }
      icon="folder"
      disabled={disabled}
      onChange={(text) => form.setState((d) => draftSteps.folder(d, text), true)}
      onPick={onPick}
    />
  );
}
