import { useEffect, useState } from 'react';
import type { AdminPlayer } from '../../core/records';
import { lastSeenText, presenceOf, presenceStyles } from '../../ui/presence';
import { adminTexts as t, adminTimings, safeColour } from './texts';

export function Badge({ text, accent = false }: { text: string; accent?: boolean }) {
  return <span className={`badge${accent ? ' badge--accent' : ''}`}>{text}</span>;
}

export interface PlayerRowProps {
  player: AdminPlayer;
  onCopy: (colour: string) => void;
  onReset: () => void;
}

export function PlayerRow({ player, onCopy, onReset }: PlayerRowProps) {
  const [armed, setArmed] = useState(false);
  useEffect(() => {
    if (!armed) return;
    const timer = setTimeout(() => setArmed(false), adminTimings.confirmMs);
    return () => clearTimeout(timer);
  }, [armed]);

  const look = presenceStyles[presenceOf(player)];
  const resettable = player.role !== 'admin' && player.accountType === 'offline';
  const colourText = player.accentColor ?? null;
  const colour = safeColour(colourText);

  return (
    <div className="community-row" data-player={player.nickname}>
      <span
        aria-hidden
        style={{ flex: 'none', width: 9, height: 9, borderRadius: '50%', background: look.dot, boxShadow: look.glow }}
      />
      <div style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column', gap: 2 }}>
        <div style={{ display: 'flex', alignItems: 'center', gap: 6, minWidth: 0 }}>
          <span className="community-name" style={{ fontWeight: 700 }}>
            {player.nickname}
          </span>
          {player.role === 'admin' ? <Badge text={t.adminBadge} accent /> : null}
          {player.invisible ? <Badge text={t.invisibleBadge} /> : null}
          {player.accountType === 'microsoft' ? <Badge text={t.microsoftBadge} /> : null}
        </div>
        {player.online ? (
          <span style={{ fontSize: 11.5, color: look.text }}>{look.label}</span>
        ) : (
          <span style={{ fontSize: 11.5, color: 'rgba(232,236,247,0.45)' }}>{lastSeenText(player.lastSeenAt)}</span>
        )}
      </div>
      {resettable ? (
        <button
          type="button"
          className={`icon-btn icon-btn--wide${armed ? ' icon-btn--armed' : ''}`}
          title={t.resetTip}
          onClick={() => {
            if (!armed) return setArmed(true);
            setArmed(false);
            onReset();
          }}
        >
          {armed ? t.resetArmed : t.reset}
        </button>
      ) : null}
      <div style={{ flex: 'none', width: 150, display: 'flex', justifyContent: 'flex-end' }}>
      {colourText ? (
        <button type="button" className="swatch-btn" title={t.colourTip} onClick={() => onCopy(colourText)} style={{ maxWidth: 150 }}>
          {colour ? (
            <span
              aria-hidden
              style={{ width: 22, height: 22, borderRadius: 7, background: colour, boxShadow: `0 0 10px ${colour}80` }}
            />
          ) : null}
          <span style={{ overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>{colourText}</span>
        </button>
      ) : (
        <span style={{ fontSize: 12, color: 'rgba(232,236,247,0.4)' }}>{t.noColour}</span>
      )}
      </div>
    </div>
  );
}
