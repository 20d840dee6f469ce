import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { defaultLoader, ridesOnServerPack } from '../../core/builds';
import { commands } from '../../core/commands';
import type { BuildEntry, SearchHit } from '../../core/nativeTypes';
import { useLauncherStore } from '../../store';
import { Button } from '../../ui/Button';
import { GlassPanel } from '../../ui/GlassPanel';
import { Icon, type IconName } from '../../ui/Icon';
import { DraftTextField } from '../../ui/DraftTextField';
import { textOf, useDraftEffect, useDraftValue, useFormDraft, type FormDraft } from '../../ui/formDraft';
import { reveal } from '../../ui/reveal';
import { dimText, failureText, noteStyle, selectStyle } from './helpers';
import { OptionChips } from './widgets';

export type ContentType = 'mod' | 'shader' | 'resourcepack';

export const contentTypes: readonly { value: ContentType; label: string; icon: IconName; placeholder: string }[] = [
  { value: 'mod', label: 'Моды', icon: 'box', placeholder: 'Поиск модов, например Sodium' },
  { value: 'shader', label: 'Шейдеры', icon: 'eye', placeholder: 'Поиск шейдеров, например Complementary' },
  { value: 'resourcepack', label: 'Ресурспаки', icon: 'skin', placeholder: 'Поиск ресурспаков, например Faithful' },
];

export const searchDebounceMs = 400;

/** A download count in short Russian form: 999, 1.5 тыс., 2.3 млн. */
export function formatDownloads(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)} млн`;
  if (n >= 1_000) return `${(n / 1_000).toFixed(1)} тыс.`;
  return String(n);
}

/** The build mods from the browser go into: the chosen one, else the active one, else the first that rides. */
export function targetBuild(builds: readonly BuildEntry[], chosenId: string, activeId: string): BuildEntry | null {
  const eligible = builds.filter(ridesOnServerPack);
  return eligible.find((b) => b.id === chosenId) ?? eligible.find((b) => b.id === activeId) ?? eligible[0] ?? null;
}

/** The server pack already has this mod, by its slug or the slug's id form. */
export function inServerPack(slug: string, baseIds: ReadonlySet<string>): boolean {
  return baseIds.has(slug) || baseIds.has(slug.replaceAll('-', '_'));
}

export function HitIcon({ url, fallback }: { url: string | null; fallback: IconName }) {
  const [broken, setBroken] = useState(false);
  useEffect(() => setBroken(false), [url]);
  return (
    <span
      style={{
        width: 40,
        height: 40,
        flex: 'none',
        overflow: 'hidden',
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        borderRadius: 10,
        background: 'rgba(var(--accent-to-rgb),0.12)',
        color: 'var(--accent-text)',
      }}
    >
      {url && !broken ? (
        <img
          src={url}
          alt=""
          loading="lazy"
          referrerPolicy="no-referrer"
          onError={() => setBroken(true)}
          style={{ width: '100%', height: '100%', objectFit: 'cover' }}
        />
      ) : (
        <Icon name={fallback} size={18} />
      )}
    </span>
  );
}

export interface ModBrowserProps {
  builds: readonly BuildEntry[];
  activeBuildId: string;
  gameFolder: string;
  disabled: boolean;
  onCreate: () => void;
  onInstalled: (buildId: string) => void;
}

interface Search {
  query: string;
}

/** The line under the search field: what the list shows, and whether a search runs. */
function SearchStatus({ search, loading }: { search: FormDraft<Search>; loading: boolean }) {
  const trimmed = useDraftValue(search, (s) => s.query.trim());
  return (
    <div className="mod-browser__status" style={{ display: 'flex', alignItems: 'center', gap: 8, fontSize: 12, color: dimText(0.5) }}>
      <Icon name={trimmed !== '' ? 'search' : 'signal'} size={14} />
      <span>{trimmed !== '' ? `Результаты по запросу «${trimmed}»` : 'Самое популярное'}</span>
      {loading ? <span style={{ color: 'var(--accent-text)' }}>· загрузка…</span> : null}
    </div>
  );
}

const ellipsis = { overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' } as const;

export function ModBrowser({ builds, activeBuildId, gameFolder, disabled, onCreate, onInstalled }: ModBrowserProps) {
  const packMinecraft = useLauncherStore((s) => s.packMinecraft);
  const [chosenBuild, setChosenBuild] = useState('');
  const [type, setType] = useState<ContentType>('mod');
  // The query lives in a draft: a key re-renders the field and the status line, not the results.
  const search = useFormDraft<Search>(() => ({ query: '' }));
  const [results, setResults] = useState<SearchHit[]>([]);
  const [loading, setLoading] = useState(false);
  const [installing, setInstalling] = useState<string | null>(null);
  const [installed, setInstalled] = useState<ReadonlySet<string>>(new Set());
  const [searched, setSearched] = useState(false);
  const [baseIds, setBaseIds] = useState<ReadonlySet<string>>(new Set());

  useEffect(() => {
    if (gameFolder === '') return;
    let live = true;
    commands.base_mod_ids(gameFolder).then(
      (ids) => live && setBaseIds(new Set(ids)),
      () => live && setBaseIds(new Set()),
    );
    return () => {
      live = false;
    };
  }, [gameFolder]);

  // Each change of type, query text or pack version starts a new search; the
  // one it replaces is cancelled if still waiting and ignored if answering.
  useDraftEffect(
    search,
    (s) => s.query,
    (query) => {
      let live = true;
      const trimmed = query.trim();
      const run = async () => {
        setLoading(true);
        try {
          const hits = await commands.modrinth_search({
            query: trimmed,
            projectType: type,
            loader: defaultLoader,
            gameVersion: packMinecraft,
          });
          if (!live) return;
          setResults(hits);
          setSearched(true);
        } catch (error) {
          if (!live) return;
          setResults([]);
          useLauncherStore.getState().toast('error', failureText(error, 'Не удалось загрузить список с Modrinth.'));
        }
        setLoading(false);
      };
      const timer = trimmed === '' ? null : setTimeout(() => void run(), searchDebounceMs);
      if (timer === null) void run();
      return () => {
        live = false;
        if (timer !== null) clearTimeout(timer);
      };
    },
    [type, packMinecraft],
  );

  // An answer to what the player is searching for lays out a new list under
  // the field: its first row comes into view, so its button is never left
  // clipped at the column's edge where a press would miss it.
  const panel = useRef<HTMLDivElement>(null);
  const firstHit = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (panel.current?.contains(document.activeElement)) reveal(firstHit.current);
  }, [results]);

  const kind = contentTypes.find((t) => t.value === type) ?? contentTypes[0]!;
  const eligible = builds.filter(ridesOnServerPack);
  const target = targetBuild(builds, chosenBuild, activeBuildId);
  const canInstall = type === 'mod' ? target !== null : gameFolder !== '';
  const keyOf = (hit: SearchHit) => `${type === 'mod' ? (target?.id ?? '') : 'game'}:${hit.projectId}`;

  const install = async (hit: SearchHit) => {
    if (installing !== null) return;
    const folder = type === 'mod' ? (target?.clientDir ?? '') : gameFolder;
    if (folder === '') return;
    const key = keyOf(hit);
    const into = type === 'mod' ? target : null;
    setInstalling(hit.projectId);
    try {
      const { filename } = await commands.modrinth_install({
        projectId: hit.projectId,
        projectType: type,
        clientDir: folder,
        loader: defaultLoader,
        gameVersion: packMinecraft,
      });
      setInstalled((s) => new Set(s).add(key));
      const { toast } = useLauncherStore.getState();
      if (into) {
        toast('success', `Установлено в «${into.name}»: ${filename}`);
        onInstalled(into.id);
      } else {
        toast('success', `Установлено в игру: ${filename}`);
      }
    } catch (error) {
      useLauncherStore.getState().toast('error', failureText(error, 'Не удалось установить.'));
    } finally {
      setInstalling(null);
    }
  };

  return (
    <GlassPanel ref={panel} radius={22} padding={20} style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
      <div>
        <div style={{ display: 'flex', alignItems: 'center', gap: 9 }}>
          <Icon name="search" size={17} style={{ color: 'var(--accent-text)' }} />
          <h2 style={{ margin: 0, fontSize: 15, fontWeight: 700, color: '#f5f7ff' }}>Моды, шейдеры и ресурспаки</h2>
        </div>
        <div style={{ fontSize: 12.5, color: dimText(0.5), marginTop: 3 }}>
          {`С Modrinth, только под Minecraft ${packMinecraft} Fabric — как у Zarvo.`}
        </div>
      </div>

      <OptionChips options={contentTypes} value={type} onChange={setType} disabled={disabled} />

      {type === 'mod' && eligible.length === 0 ? (
        <div style={{ ...noteStyle, display: 'flex', flexDirection: 'column', gap: 10, alignItems: 'flex-start' }}>
          <span>
            Моды ставятся в вашу сборку, которая подключается поверх Zarvo. В саму Zarvo — нельзя: она обновляется
            автоматически и удалит лишнее.
          </span>
          <Button size="sm" iconLeft="plus" disabled={disabled} onClick={onCreate}>
            Создать сборку
          </Button>
        </div>
      ) : type === 'mod' ? (
        <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
          <label htmlFor="mod-browser-target" style={{ fontSize: 12.5, fontWeight: 600, color: dimText(0.72) }}>
            Установить в
          </label>
          <select
            id="mod-browser-target"
            value={target?.id ?? ''}
            disabled={disabled || installing !== null}
            onChange={(event) => setChosenBuild(event.target.value)}
            style={{ ...selectStyle, width: 'auto', minWidth: 220, height: 36 }}
          >
            {eligible.map((b) => (
              <option key={b.id} value={b.id}>
                {b.name}
              </option>
            ))}
          </select>
        </div>
      ) : (
        <div style={{ fontSize: 12, color: dimText(0.5) }}>
          {type === 'shader'
            ? 'Шейдеры ставятся прямо в игру. Для них нужен мод Iris (найдите его во вкладке «Моды»).'
            : 'Ресурспаки ставятся прямо в игру — включите их в настройках Minecraft.'}
        </div>
      )}

      <DraftTextField draft={search} bind={textOf<Search>('query')} icon="search" placeholder={kind.placeholder} disabled={disabled} />

      <SearchStatus search={search} loading={loading} />

      {searched && !loading && results.length === 0 ? (
        <div style={{ textAlign: 'center', fontSize: 12.5, color: dimText(0.55) }}>Ничего не найдено. Попробуйте другой запрос.</div>
      ) : null}

      {results.length > 0 ? (
        <div style={{ display: 'flex', flexDirection: 'column', gap: 8, opacity: loading ? 0.6 : 1 }}>
          {results.map((hit, index) => {
            const already = type === 'mod' && inServerPack(hit.slug, baseIds);
            const done = installed.has(keyOf(hit));
            return (
              <div
                key={hit.projectId}
                ref={index === 0 ? firstHit : undefined}
                className="mod-hit"
                style={{
                  display: 'flex',
                  alignItems: 'center',
                  gap: 12,
                  scrollMarginBlock: 12,
                  padding: '10px 12px',
                  borderRadius: 12,
                  background: 'rgba(255,255,255,0.04)',
                  border: '1px solid rgba(255,255,255,0.09)',
                }}
              >
                <HitIcon key={hit.iconUrl ?? ''} url={hit.iconUrl} fallback={kind.icon} />
                <div style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column', gap: 2 }}>
                  <div style={{ fontSize: 13, fontWeight: 650, color: '#f5f7ff', ...ellipsis }}>{hit.title}</div>
                  <div style={{ fontSize: 11, color: dimText(0.5), ...ellipsis }}>
                    {`${hit.author ? `${hit.author} · ` : ''}${formatDownloads(hit.downloads)} загрузок`}
                  </div>
                  <div title={hit.description} style={{ fontSize: 11.5, color: dimText(0.62), ...ellipsis }}>
                    {hit.description}
                  </div>
                </div>
                {already ? (
                  <span
                    title="Этот мод уже входит в сборку Zarvo"
                    style={{ display: 'inline-flex', alignItems: 'center', gap: 6, fontSize: 12, fontWeight: 650, color: '#6ee7b7', flex: 'none' }}
                  >
                    <Icon name="check" size={14} />
                    Уже в Zarvo
                  </span>
                ) : (
                  <Button
                    size="sm"
                    variant={done ? 'subtle' : 'primary'}
                    iconLeft={done ? 'check' : 'download'}
                    loading={installing === hit.projectId}
                    disabled={disabled || installing !== null || !canInstall}
                    onClick={() => void install(hit)}
                  >
                    {done ? 'Установлено' : 'Установить'}
                  </Button>
                )}
              </div>
            );
          })}
        </div>
      ) : null}
    </GlassPanel>
  );
}
