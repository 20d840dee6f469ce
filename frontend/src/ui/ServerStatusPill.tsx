import type { CSSProperties } from 'react';
import { useReducedMotion } from './motion';

/** The back end's answer about the game server. */
export interface ServerStatusView {
  online?: boolean;
  players?: { online?: number; max?: number } | null;
  motd?: string | null;
  latencyMs?: number | null;
}

export interface ServerStatusPillProps {
  status?: ServerStatusView | null;
  loading?: boolean;
  className?: string;
  style?: CSSProperties;
}

export function pillCaption(status: ServerStatusView | null | undefined, loading: boolean): string {
  if (loading && !status) return 'Checking…';
  return status?.online ? 'Online' : 'Offline';
}

export function pillLabel(status: ServerStatusView | null | undefined, loading: boolean): string {
  if (!status?.online) return pillCaption(status, loading);
  const online = status.players?.online ?? 0;
  const max = status.players?.max ?? 0;
  const ping = typeof status.latencyMs === 'number' ? `, ${status.latencyMs} milliseconds ping` : '';
  return `Server online, ${online} of ${max} players${ping}`;
}

export function ServerStatusPill({ status, loading = false, className, style }: ServerStatusPillProps) {
  const reduced = useReducedMotion();
  const online = status?.online ?? false;
  const colour = online ? '#34d399' : '#fb7185';
  // Outside text: shown as plain text only.
  const motd = online ? (status?.motd ?? '').trim() : '';
  const latency = typeof status?.latencyMs === 'number' ? status.latencyMs : null;
  return (
    <div
      role="status"
      aria-live="polite"
      aria-label={pillLabel(status, loading)}
      className={className ? `server-pill ${className}` : 'server-pill'}
      style={{
        display: 'inline-flex',
        alignItems: 'center',
        gap: 12,
        height: 42,
        padding: '0 16px',
        maxWidth: 420,
        borderRadius: 999,
        background: 'rgba(255,255,255,0.06)',
        border: '1px solid rgba(255,255,255,0.12)',
        backdropFilter: 'blur(14px) saturate(140%)',
        WebkitBackdropFilter: 'blur(14px) saturate(140%)',
        boxShadow: 'inset 0 1px 0 rgba(255,255,255,0.12)',
        ...style,
      }}
    >
      <span style={{ position: 'relative', width: 10, height: 10, flex: 'none' }}>
        {online && !reduced ? (
          // Drawn in an SVG, whose shapes move without a box of the page changing: see the stylesheet.
          <svg aria-hidden className="server-pill__ring" viewBox="0 0 10 10" focusable="false">
            <circle className="server-pill__wave zl-loop" cx={5} cy={5} r={5} fill={colour} />
          </svg>
        ) : null}
        <span
          style={{
            position: 'absolute',
            inset: 0,
            borderRadius: '50%',
            background: colour,
            boxShadow: `0 0 10px ${colour}`,
          }}
        />
      </span>
      <span
        style={{
          fontSize: 13,
          fontWeight: 600,
          color: online ? '#d1fae5' : 'rgba(232,236,247,0.7)',
          flex: 'none',
        }}
      >
        {pillCaption(status, loading)}
      </span>
      {online && status?.players ? (
        <span style={{ fontVariantNumeric: 'tabular-nums', flex: 'none', color: '#e8ecf7' }}>
          <span style={{ fontSize: 13.5, fontWeight: 700 }}>{status.players.online ?? 0}</span>
          <span style={{ fontSize: 12.5, color: 'rgba(232,236,247,0.55)' }}>/{status.players.max ?? 0}</span>
        </span>
      ) : null}
      {motd ? (
        <span
          title={motd}
          style={{
            fontSize: 12.5,
            color: 'rgba(232,236,247,0.66)',
            overflow: 'hidden',
            textOverflow: 'ellipsis',
            whiteSpace: 'nowrap',
            minWidth: 0,
          }}
        >
          {motd}
        </span>
      ) : null}
      {online && latency !== null ? (
        <span style={{ fontSize: 12, fontWeight: 600, color: 'rgba(232,236,247,0.6)', flex: 'none' }}>
          {latency} ms
        </span>
      ) : null}
    </div>
  );
}
