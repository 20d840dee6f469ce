import { useCallback, useEffect, useRef, useState } from 'react';
import { resolveActiveBuild, ridesOnServerPack, samePath, serverBuildId } from '../../core/builds';
import { commands } from '../../core/commands';
import type { BuildEntry } from '../../core/nativeTypes';
import { useLauncherStore } from '../../store';
import { Button } from '../../ui/Button';
import { oneMoreTry, useFormDraft } from '../../ui/formDraft';
import { pluralRu } from '../../ui/format';
import { AddonPanel } from './AddonPanel';
import { BuildCard, type ModCheck } from './BuildCard';
import { BuildEditor, draftOf, newDraft, type Draft } from './BuildEditor';
import { ConfigPresetsPanel } from './ConfigPresetsPanel';
import { dimText, editorErrors, failureText, fileWords, hasFieldError, noteStyle } from './helpers';
import { ModBrowser } from './ModBrowser';
import { IconButton } from './widgets';

const store = () => useLauncherStore.getState();
const toast: ReturnType<typeof store>['toast'] = (kind, message) => store().toast(kind, message);

/**
 * Copies a preset for a build (or for the plain server pack) and says what
 * happened; `quiet` leaves out the note about choosing no preset.
 */
export async function choosePreset(buildId: string, presetId: string, quiet = false): Promise<void> {
  try {
    const count = await store().chooseConfigPreset(buildId, presetId);
    const name = store().configPresets.find((p) => p.id === presetId)?.name ?? '';
    if (presetId !== '' && count > 0) {
      toast('success', `Конфиг «${name}» применён: ${count} ${pluralRu(count, fileWords)}.`);
    } else if (presetId !== '') {
      toast('info', `Конфиг «${name}» применится, когда выберете эту сборку.`);
    } else if (!quiet) {
      toast('info', 'Без сохранённого конфига — игра оставит текущие настройки.');
    }
  } catch (error) {
    toast('error', failureText(error, 'Не удалось применить конфиг.'));
  }
}

async function openFolder(path: string): Promise<void> {
  try {
    await commands.open_dir(path);
  } catch (error) {
    toast('error', failureText(error, 'Не удалось открыть папку.'));
  }
}

/** Per-build mod checks; an answer that a newer check of the same build overtook is dropped. */
function useModChecks(gameFolder: string, packMinecraft: string) {
  const [checks, setChecks] = useState<Record<string, ModCheck>>({});
  const turns = useRef(new Map<string, number>());

  const runCheck = useCallback(
    async (build: BuildEntry) => {
      if (gameFolder === '' || !ridesOnServerPack(build)) return;
      const turn = (turns.current.get(build.id) ?? 0) + 1;
      turns.current.set(build.id, turn);
      setChecks((c) => ({ ...c, [build.id]: 'loading' }));
      let check: ModCheck;
      try {
        check = await commands.check_build_mods({
          baseDir: gameFolder,
          buildDir: build.clientDir,
          minecraft: packMinecraft,
          loaderVersion: '',
        });
      } catch (error) {
        check = { error: failureText(error, 'Не удалось проверить моды.') };
      }
      if (turns.current.get(build.id) === turn) setChecks((c) => ({ ...c, [build.id]: check }));
    },
    [gameFolder, packMinecraft],
  );
  return { checks, runCheck };
}

export function BuildsScreen() {
  const settings = useLauncherStore((s) => s.settings);
  const packMinecraft = useLauncherStore((s) => s.packMinecraft);
  const running = useLauncherStore((s) => s.running);
  const presets = useLauncherStore((s) => s.configPresets);

  const gameFolder = settings?.clientDir ?? '';
  const builds = settings?.builds ?? [];

  // What the editor shows ("new" or a build's id), or null while it is closed;
  // its entries live in their own draft, so typing re-renders the editor alone.
  const [editing, setEditing] = useState<string | null>(null);
  const form = useFormDraft<Draft>(() => newDraft(''));
  const [saving, setSaving] = useState(false);
  const [deleteAsked, setDeleteAsked] = useState<string | null>(null);
  const [applying, setApplying] = useState<string | null>(null);
  const editorRef = useRef<HTMLDivElement>(null);
  const { checks, runCheck } = useModChecks(gameFolder, packMinecraft);

  useEffect(() => {
    void store().loadPackInfo();
    void store().loadConfigPresets();
  }, []);

  const checkKey = builds.map((b) => `${b.id}:${b.clientDir}`).join('|');
  useEffect(() => {
    for (const build of store().settings?.builds ?? []) void runCheck(build);
  }, [checkKey, runCheck]);

  useEffect(() => {
    if (editing !== null) editorRef.current?.scrollIntoView({ behavior: 'smooth', block: 'nearest' });
  }, [editing]);

  if (!settings) {
    return (
      <div style={{ height: '100%', display: 'flex', alignItems: 'center', justifyContent: 'center', color: dimText(0.5) }}>
        Загрузка сборок…
      </div>
    );
  }

  const active = resolveActiveBuild(settings);
  const addon = active.isServer ? null : (builds.find((b) => b.id === active.id) ?? null);

  const open = (draft: Draft) => {
    form.setState(draft, true);
    setEditing(draft.editing);
  };
  const openNew = () => open(newDraft(gameFolder));

  const presetFor = async (buildId: string, presetId: string) => {
    setApplying(buildId);
    await choosePreset(buildId, presetId);
    setApplying(null);
  };

  const toggle = async (build: BuildEntry) => {
    try {
      await store().setActiveBuild(active.id === build.id ? serverBuildId : build.id);
    } catch (error) {
      toast('error', failureText(error, 'Не удалось выбрать сборку.'));
    }
  };

  const disableMod = async (build: BuildEntry, file: string) => {
    try {
      await commands.disable_build_mod(build.clientDir, file);
      toast('info', `${file} убран в папку mods-disabled сборки.`);
      void runCheck(build);
    } catch (error) {
      toast('error', failureText(error, 'Не удалось убрать мод.'));
    }
  };

  const remove = async (build: BuildEntry) => {
    setSaving(true);
    try {
      await store().removeBuild(build.id);
      setEditing((shown) => (shown === build.id ? null : shown));
      toast('info', `Сборка «${build.name}» удалена из списка. Файлы в папке остались на диске.`);
    } catch (error) {
      toast('error', failureText(error, 'Не удалось удалить сборку.'));
    } finally {
      setSaving(false);
      setDeleteAsked(null);
    }
  };

  const save = async () => {
    if (editing === null || saving) return;
    const draft = form.getState();
    const errors = editorErrors({ ...draft, gameFolder, builds });
    form.setState((d) => ({ errors, ...oneMoreTry(d) }));
    if (hasFieldError(errors)) return;
    setSaving(true);
    try {
      await saveDraft(draft);
      setEditing(null);
    } catch (error) {
      toast('error', failureText(error, 'Не удалось сохранить сборку.'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div style={{ height: '100%', display: 'flex', flexDirection: 'column', minHeight: 0 }}>
      <div style={{ display: 'flex', alignItems: 'center', justifyContent: 'space-between', padding: '14px 26px 12px' }}>
        <h1 style={{ margin: 0, fontSize: 20, fontWeight: 750, color: '#f5f7ff' }}>Сборки</h1>
        <Button size="sm" iconLeft="plus" disabled={running || editing === 'new'} onClick={openNew}>
          Новая сборка
        </Button>
      </div>
      <div style={{ flex: 1, minHeight: 0, overflowY: 'auto', padding: '4px 26px 26px', display: 'flex', flexDirection: 'column', gap: 16 }}>
        <AddonPanel
          addon={addon}
          presets={presets}
          presetId={settings.serverConfigPreset}
          applying={applying === serverBuildId}
          disabled={running}
          onPreset={(id) => void presetFor(serverBuildId, id)}
          onOpenFolder={() => void openFolder(gameFolder)}
        />
        {running ? <div style={noteStyle}>Пока игра запущена, сборки и конфиги менять нельзя.</div> : null}

        <section style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
          <div style={{ fontSize: 13, fontWeight: 700, color: '#e8ecf7' }}>Свои сборки — моды поверх Zarvo</div>
          {builds.length === 0 ? (
            <div style={{ ...noteStyle, display: 'flex', flexDirection: 'column', gap: 10, alignItems: 'flex-start' }}>
              <span>
                Хотите добавить к Zarvo свои моды (миникарту, оптимизацию, шейдеры)? Создайте свою сборку — она
                подключится поверх, а лаунчер проверит, что моды совместимы.
              </span>
              <Button size="sm" iconLeft="plus" disabled={running} onClick={openNew}>
                Создать сборку
              </Button>
            </div>
          ) : null}
          {builds.map((build) => (
            <BuildCard
              key={build.id}
              build={build}
              selected={active.id === build.id}
              disabled={running}
              check={checks[build.id]}
              onToggle={() => void toggle(build)}
              onRecheck={() => void runCheck(build)}
              onDisableMod={(file) => void disableMod(build, file)}
              presets={presets}
              applying={applying === build.id}
              onPreset={(id) => void presetFor(build.id, id)}
              actions={
                <>
                  <IconButton name="folder" title="Открыть папку" onClick={() => void openFolder(build.clientDir)} />
                  <IconButton name="edit" title="Изменить" disabled={running} onClick={() => open(draftOf(build))} />
                  {deleteAsked === build.id ? (
                    <Button size="sm" variant="danger" loading={saving} disabled={running} onClick={() => void remove(build)}>
                      Удалить?
                    </Button>
                  ) : (
                    <IconButton
                      name="trash"
                      title="Удалить из списка"
                      disabled={running || saving}
                      onClick={() => setDeleteAsked(build.id)}
                    />
                  )}
                </>
              }
            />
          ))}
        </section>

        {editing !== null ? (
          <BuildEditor
            key={editing}
            ref={editorRef}
            form={form}
            saving={saving}
            gameFolder={gameFolder}
            packMinecraft={packMinecraft}
            presets={presets}
            onSave={() => void save()}
            onCancel={() => setEditing(null)}
            onPickFailed={(error) => toast('error', failureText(error, 'Не удалось открыть окно выбора.'))}
          />
        ) : null}

        <ConfigPresetsPanel disabled={running} gameFolder={gameFolder} />
        <ModBrowser
          builds={builds}
          activeBuildId={active.id}
          gameFolder={gameFolder}
          disabled={running}
          onCreate={openNew}
          onInstalled={(buildId) => {
            const build = store().settings?.builds.find((b) => b.id === buildId);
            if (build) void runCheck(build);
          }}
        />
      </div>
    </div>
  );
}

/** Saves the editor's build; throws what the player should read when a step fails. */
async function saveDraft(draft: Draft): Promise<void> {
  const name = draft.name.trim();
  const folder = draft.folder.trim();
  if (draft.editing === 'new') {
    if (draft.kind === 'zip') {
      const unpacked = await commands.import_build_zip(draft.archive.trim(), folder);
      toast('info', `Распаковано файлов: ${unpacked.files}.`);
    }
    await store().addBuild({ name, clientDir: folder, minecraft: store().packMinecraft, loader: 'fabric' });
    const saved = [...(store().settings?.builds ?? [])].reverse().find((b) => samePath(b.clientDir, folder));
    toast('success', 'Сборка создана и подключена поверх Zarvo.');
    if (!saved) return;
    let preset = draft.preset;
    if (preset === '' && draft.kind !== 'empty') {
      try {
        preset = (await store().saveConfigPresetFromBuild(`Конфиг «${name}»`, folder)).id;
      } catch {
        // A build without a config folder simply has no preset.
      }
    }
    if (preset !== '') await choosePreset(saved.id, preset, true);
    return;
  }
  const build = store().settings?.builds.find((b) => b.id === draft.editing);
  if (!build) return;
  await store().updateBuild(build.id, { name, clientDir: folder });
  if (draft.preset !== build.configPreset) await choosePreset(build.id, draft.preset, true);
  toast('success', 'Сборка обновлена.');
}
