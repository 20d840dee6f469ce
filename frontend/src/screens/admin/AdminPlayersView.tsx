import { useMemo, useRef, useState } from 'react';
import { backend } from '../../core/backend';
import type { AdminPlayer } from '../../core/records';
import { useLauncherStore } from '../../store';
import { GlassPanel } from '../../ui/GlassPanel';
import { Icon } from '../../ui/Icon';
import { presenceOf, presenceOrder } from '../../ui/presence';
import { DraftTextField } from '../../ui/DraftTextField';
import { textOf, useDraftEffect, useDraftValue, useFormDraft, type FormDraft } from '../../ui/formDraft';
import { errorMessage } from '../common/ScreenFrame';
import { LaunchLockPanel } from './LaunchLockPanel';
import { PlayerRow } from './PlayerRow';
import { adminTexts as t, adminTimings } from './texts';

const rank = (p: AdminPlayer) => presenceOrder[presenceOf(p)];

/** Players by where they are now; the back end's order within each group (the sort is stable). */
export function orderPlayers(players: AdminPlayer[]): AdminPlayer[] {
  return [...players].sort((a, b) => rank(a) - rank(b));
}

interface Search {
  query: string;
}

function NoRowsText({ search }: { search: FormDraft<Search> }) {
  return <>{useDraftValue(search, (s) => s.query.trim() !== '') ? t.noneFound : t.noPlayers}</>;
}

export function AdminPlayersView() {
  const toast = useLauncherStore((s) => s.toast);
  // The query lives in a draft: a key re-renders the field, not the rows.
  const search = useFormDraft<Search>(() => ({ query: '' }));
  const [players, setPlayers] = useState<AdminPlayer[]>([]);
  const [counts, setCounts] = useState<{ total: number; online: number } | null>(null);
  const [loading, setLoading] = useState(false);
  const toastRef = useRef(toast);
  toastRef.current = toast;

  useDraftEffect(
    search,
    (s) => s.query,
    (query) => {
      let current = true;
      const load = async () => {
        setLoading(true);
        try {
          const answer = await backend.listAllPlayers(query);
          if (!current) return;
          setPlayers(answer.players);
          setCounts({ total: answer.total, online: answer.online });
        } catch (error) {
          if (current) toastRef.current('error', errorMessage(error, t.loadFailed));
        } finally {
          if (current) setLoading(false);
        }
      };
      const first = setTimeout(() => void load(), query === '' ? 0 : adminTimings.searchDelayMs);
      const poll = setInterval(() => {
        if (document.visibilityState !== 'hidden') void load();
      }, adminTimings.refreshMs);
      return () => {
        current = false;
        clearTimeout(first);
        clearInterval(poll);
      };
    },
    [],
  );

  const rows = useMemo(() => orderPlayers(players), [players]);

  async function reset(player: AdminPlayer) {
    try {
      await backend.resetPlayerPassword(player.id);
      toast('success', t.resetDone(player.nickname));
    } catch (error) {
      toast('error', errorMessage(error, t.resetFailed));
    }
  }

  async function copy(colour: string) {
    try {
      await navigator.clipboard.writeText(colour);
      toast('success', t.copied(colour));
    } catch {
      toast('error', t.copyFailed);
    }
  }

  const [onlineText, restText] = counts ? t.counts(counts.online, counts.total) : ['', ''];

  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
      <LaunchLockPanel />
      <GlassPanel radius={16} padding={14} style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
        <div style={{ display: 'flex', alignItems: 'center', gap: 8, fontSize: 12.5, color: 'rgba(232,236,247,0.62)' }}>
          <Icon name="shield" size={16} style={{ color: 'var(--accent-text)' }} />
          <span style={{ flex: 1 }}>{t.intro}</span>
          {counts ? (
            <span>
              <span style={{ color: '#6ee7b7', fontWeight: 700, fontVariantNumeric: 'tabular-nums' }}>{onlineText}</span>
              {restText}
            </span>
          ) : null}
        </div>
        <DraftTextField draft={search} bind={textOf<Search>('query')} icon="search" placeholder={t.search} />
      </GlassPanel>
      {!loading && rows.length === 0 ? (
        <p style={{ margin: '8px 0', textAlign: 'center', fontSize: 13.5, color: 'rgba(232,236,247,0.55)' }}>
          <NoRowsText search={search} />
        </p>
      ) : null}
      <div
        style={{
          display: 'flex',
          flexDirection: 'column',
          gap: 8,
          opacity: loading && rows.length > 0 ? 0.7 : 1,
          transition: 'opacity 0.15s',
        }}
      >
        {rows.map((player) => (
          <PlayerRow key={player.id} player={player} onCopy={(c) => void copy(c)} onReset={() => void reset(player)} />
        ))}
      </div>
    </div>
  );
}
