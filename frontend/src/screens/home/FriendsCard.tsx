import { useEffect } from 'react';
import { useLauncherStore } from '../../store';
import { GlassPanel } from '../../ui/GlassPanel';
import { Icon } from '../../ui/Icon';
import { presenceStyles } from '../../ui/presence';
import { friendsShown, moreFriendsText, onlineFriends, requestsBadge } from './homeText';

const friendsPollMs = 60_000;

export function FriendsCard() {
  const friends = useLauncherStore((s) => s.friends.friends);
  const incoming = useLauncherStore((s) => s.friends.incoming.length);
  const invisible = useLauncherStore((s) => s.settings?.invisible ?? false);
  const loadFriends = useLauncherStore((s) => s.loadFriends);
  const setInvisible = useLauncherStore((s) => s.setInvisible);
  const setScreen = useLauncherStore((s) => s.setScreen);

  useEffect(() => {
    void loadFriends({ silent: true });
    const timer = setInterval(() => void loadFriends({ silent: true }), friendsPollMs);
    return () => clearInterval(timer);
  }, [loadFriends]);

  const online = onlineFriends(friends);
  const shown = online.slice(0, friendsShown);
  const hidden = online.length - shown.length;

  return (
    <GlassPanel radius={22} padding={16} style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
      <button
        type="button"
        onClick={() => setScreen('friends')}
        style={{ display: 'flex', alignItems: 'center', gap: 8, border: 'none', background: 'none', padding: 0, cursor: 'pointer', textAlign: 'left' }}
      >
        <Icon name="users" size={16} style={{ color: 'var(--accent-text)' }} />
        <span style={{ fontSize: 13.5, fontWeight: 700 }}>Друзья в сети</span>
        <span
          style={{
            fontSize: 11.5,
            fontWeight: 700,
            fontVariantNumeric: 'tabular-nums',
            color: online.length > 0 ? '#6ee7b7' : 'rgba(232,236,247,0.4)',
          }}
        >
          {online.length}
        </span>
        {incoming > 0 ? (
          <span
            title="Входящие заявки в друзья"
            style={{
              marginLeft: 'auto',
              fontSize: 11,
              fontWeight: 700,
              color: '#fff',
              background: 'var(--accent)',
              borderRadius: 999,
              padding: '2px 8px',
            }}
          >
            {requestsBadge(incoming)}
          </span>
        ) : null}
      </button>

      <button
        type="button"
        title={invisible ? 'Сейчас друзья видят вас не в сети' : 'Скрыть себя из онлайна друзей'}
        onClick={() => void setInvisible(!invisible)}
        style={{
          display: 'flex',
          alignItems: 'center',
          gap: 8,
          padding: '6px 10px',
          borderRadius: 10,
          fontSize: 12,
          fontWeight: 650,
          cursor: 'pointer',
          textAlign: 'left',
          color: invisible ? 'var(--accent-text)' : 'rgba(232,236,247,0.6)',
          background: invisible ? 'rgba(var(--accent-to-rgb),0.14)' : 'rgba(255,255,255,0.035)',
          border: `1px solid ${invisible ? 'rgba(var(--accent-to-rgb),0.45)' : 'rgba(255,255,255,0.08)'}`,
        }}
      >
        <Icon name={invisible ? 'eyeOff' : 'eye'} size={14} />
        {invisible ? 'Вы невидимка — друзья вас не видят' : 'Включить режим невидимки'}
      </button>

      {shown.length === 0 ? (
        <div style={{ fontSize: 12, color: 'rgba(232,236,247,0.42)' }}>
          {friends.length === 0 ? 'Добавьте друзей, чтобы видеть, кто сейчас играет.' : 'Сейчас никого нет в сети.'}
        </div>
      ) : (
        shown.map(({ friend, presence }) => {
          const look = presenceStyles[presence];
          return (
            <div
              key={friend.id}
              data-friend=""
              style={{
                display: 'flex',
                alignItems: 'center',
                gap: 10,
                padding: '7px 10px',
                borderRadius: 12,
                background: 'rgba(255,255,255,0.035)',
                border: '1px solid rgba(255,255,255,0.07)',
              }}
            >
              <span
                style={{ width: 9, height: 9, flex: 'none', borderRadius: '50%', background: look.dot, boxShadow: look.glow }}
              />
              <span style={{ fontSize: 13, fontWeight: 650, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', minWidth: 0 }}>
                {friend.user.nickname}
              </span>
              <span style={{ marginLeft: 'auto', fontSize: 11, color: look.text, flex: 'none' }}>{look.label}</span>
            </div>
          );
        })
      )}
      {hidden > 0 ? (
        <button
          type="button"
          onClick={() => setScreen('friends')}
          style={{ alignSelf: 'flex-start', border: 'none', background: 'none', padding: 0, fontSize: 12, color: 'var(--accent-text)', cursor: 'pointer' }}
        >
          {moreFriendsText(hidden)}
        </button>
      ) : null}
    </GlassPanel>
  );
}
