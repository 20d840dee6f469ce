import { useEffect, useRef, useState } from 'react';
import { AnimatePresence, motion } from 'framer-motion';
import { backend } from '../../core/backend';
import { resolveActiveBuild, serverBuildId, serverBuildName } from '../../core/builds';
import { useLaunchProgress, useLauncherStore, useServerStatus } from '../../store';
import { Button } from '../../ui/Button';
import { useContainedLine } from '../../ui/containedLine';
import { formatPlayTime } from '../../ui/format';
import { GlassPanel } from '../../ui/GlassPanel';
import { Icon } from '../../ui/Icon';
import { fadeFramesFromScript } from '../../ui/motion';
import { PlayButton } from '../../ui/PlayButton';
import { ProgressBar } from '../../ui/ProgressBar';
import { ServerStatusPill } from '../../ui/ServerStatusPill';
import { SkinView } from '../../ui/SkinView';
import { ConsoleCard } from './ConsoleCard';
import { FriendsCard } from './FriendsCard';
import { accountBadge, playCaption, playTimeSubline } from './homeText';
import { NewsCard } from './NewsCard';
import { usePlayTime } from './playTime';
import { ShopCard } from './ShopCard';

const lockPollMs = 60_000;

// The block under PLAY swaps its content with a fade, one out before the next
// comes in. Both stand in one cell of the block meanwhile, so a launch's
// progress takes its room from the first frame and "Стоп" below never moves.
const slotFade = 0.2;
const slotLeave = { duration: slotFade };

/**
 * The seconds the block coming in under PLAY waits: until what is still
 * leaving has gone, or none when nothing leaves (the first launch of a session).
 */
function useSlotEntranceDelay(shown: string | null): number {
  const swap = useRef({ shown, leftBy: 0, delay: 0 });
  const now = performance.now();
  // Worked out once per change of content, so a render of the same content keeps it.
  if (swap.current.shown !== shown) {
    const leftBy = swap.current.shown !== null ? now + slotFade * 1000 : swap.current.leftBy;
    swap.current = { shown, leftBy, delay: Math.max(0, leftBy - now) / 1000 };
  }
  return swap.current.delay;
}

/** The back end's launch-lock message, asked for on show and every minute while the page is visible. */
function useLaunchLockMessage(): string | null {
  const [message, setMessage] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    const ask = () => {
      backend.getLaunchLock().then(
        (lock) => {
          if (live) setMessage(lock?.locked ? lock.message : null);
        },
        () => undefined,
      );
    };
    ask();
    const timer = setInterval(() => {
      if (document.visibilityState !== 'hidden') ask();
    }, lockPollMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);
  return message;
}

// The play time and its subline keep the counter themselves: its tick each second
// renders these two lines alone, and lays out and repaints them alone, not the card
// or the column around it.
function PlayTimeLines({ running }: { running: boolean }) {
  const { totalSecs, elapsed, sessions } = usePlayTime(running);
  const total = useRef<HTMLSpanElement | null>(null);
  const subline = useRef<HTMLSpanElement | null>(null);
  useContainedLine(total);
  useContainedLine(subline);
  return (
    <>
      <span ref={total} data-play-time="" style={{ fontSize: 17, fontWeight: 750, fontVariantNumeric: 'tabular-nums' }}>
        {formatPlayTime(totalSecs)}
      </span>
      <span
        ref={subline}
        style={{
          fontSize: 11.5,
          fontVariantNumeric: 'tabular-nums',
          color: running ? 'var(--accent-text)' : 'rgba(232,236,247,0.42)',
        }}
      >
        {playTimeSubline(running, elapsed, sessions)}
      </span>
    </>
  );
}

function ProfileCard({ running }: { running: boolean }) {
  const user = useLauncherStore((s) => s.auth.user);
  const badge = accountBadge(user);
  return (
    <GlassPanel radius={22} padding={18} style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 14 }}>
        <SkinView src={user?.skinUrl ?? null} scale={3} />
        <div style={{ display: 'flex', flexDirection: 'column', gap: 4, minWidth: 0 }}>
          <span style={{ fontSize: 18, fontWeight: 750, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
            {user?.nickname ?? 'Игрок'}
          </span>
          <span style={{ display: 'flex', alignItems: 'center', gap: 5, fontSize: 11.5, fontWeight: 650, color: badge.colour }}>
            <Icon name={badge.icon} size={13} />
            {badge.label}
          </span>
        </div>
      </div>
      <div
        style={{
          display: 'flex',
          alignItems: 'center',
          gap: 13,
          padding: '11px 13px',
          borderRadius: 15,
          background: 'rgba(255,255,255,0.035)',
          border: '1px solid rgba(255,255,255,0.07)',
        }}
      >
        <span
          style={{
            display: 'grid',
            placeItems: 'center',
            width: 38,
            height: 38,
            flex: 'none',
            borderRadius: 12,
            color: '#fff',
            background: 'linear-gradient(135deg, var(--accent-from), var(--accent-to))',
            boxShadow: '0 6px 16px rgba(var(--accent-from-rgb),0.4)',
          }}
        >
          <Icon name="clock" size={19} />
        </span>
        {/* Its width is the card's to give, not its lines': they are laid out on their own. */}
        <div style={{ display: 'flex', flexDirection: 'column', gap: 2, flex: 1, minWidth: 0 }}>
          <span
            style={{
              fontSize: 10.5,
              fontWeight: 700,
              letterSpacing: '0.06em',
              textTransform: 'uppercase',
              color: 'rgba(232,236,247,0.45)',
            }}
          >
            Наиграно
          </span>
          <PlayTimeLines running={running} />
        </div>
      </div>
    </GlassPanel>
  );
}

export function HomeScreen() {
  const progress = useLaunchProgress();
  const server = useServerStatus();
  const lockMessage = useLaunchLockMessage();
  const user = useLauncherStore((s) => s.auth.user);
  const settings = useLauncherStore((s) => s.settings);
  const syncPhase = useLauncherStore((s) => s.sync.phase);
  const hasLines = useLauncherStore((s) => s.logs.length > 0);
  const play = useLauncherStore((s) => s.play);
  // A stopped PLAY that has not ended yet would meet the native side still busy.
  const playSettling = useLauncherStore((s) => s.playSettling);
  const stop = useLauncherStore((s) => s.stop);
  const loadNews = useLauncherStore((s) => s.loadNews);

  useEffect(() => {
    void loadNews({ silent: true });
  }, [loadNews]);

  const slotShows = progress.running ? 'progress' : syncPhase === 'done' ? 'done' : null;
  const slotEnter = { duration: slotFade, delay: useSlotEntranceDelay(slotShows) };

  const build = settings ? resolveActiveBuild(settings) : { id: serverBuildId, name: serverBuildName, isServer: true };
  const caption = playCaption({
    running: progress.running,
    runningLabel: progress.statusLabel,
    lockMessage,
    isAdmin: user?.role === 'admin',
    build,
  });

  return (
    <div
      style={{
        height: '100%',
        display: 'grid',
        gridTemplateColumns: 'minmax(250px, 300px) 1fr',
        gap: 20,
        padding: '18px 26px 26px',
        minHeight: 0,
      }}
    >
      <div style={{ display: 'flex', flexDirection: 'column', gap: 14, overflowY: 'auto', minHeight: 0 }}>
        <ProfileCard running={progress.running} />
        <FriendsCard />
      </div>

      <div style={{ display: 'flex', flexDirection: 'column', gap: 16, minWidth: 0, minHeight: 0 }}>
        <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 12 }}>
          <ServerStatusPill status={server.status} loading={server.loading} style={{ flex: 1 }} />
          <Button
            variant="ghost"
            size="sm"
            iconLeft="refresh"
            loading={server.loading}
            aria-label="Обновить статус сервера"
            onClick={() => void server.refresh()}
          >
            Обновить
          </Button>
        </div>

        <GlassPanel
          glow
          radius={26}
          padding="28px 26px"
          style={{ display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 18 }}
        >
          <PlayButton
            label="ИГРАТЬ"
            running={progress.running}
            progress={progress.percent}
            indeterminate={progress.indeterminate}
            statusLabel={caption}
            disabled={playSettling}
            onClick={() => void play()}
          />
          <div className="home-play__slot">
            <AnimatePresence initial={false}>
              {slotShows === 'progress' ? (
                <motion.div
                  key="progress"
                  {...fadeFramesFromScript}
                  initial={{ opacity: 0, y: 6 }}
                  animate={{ opacity: 1, y: 0, transition: slotEnter }}
                  exit={{ opacity: 0, y: -6, transition: slotLeave }}
                  style={{ display: 'flex', flexDirection: 'column', gap: 8 }}
                >
                  <ProgressBar
                    value={progress.percent}
                    indeterminate={progress.indeterminate}
                    label={progress.statusLabel}
                    showPercent={!progress.indeterminate}
                  />
                  {/* The line keeps its room when empty, so "Стоп" below stays put between phases. */}
                  <div
                    className="home-play__detail"
                    title={progress.detail ?? undefined}
                    style={{
                      fontSize: 12,
                      color: 'rgba(232,236,247,0.5)',
                      textAlign: 'center',
                      fontVariantNumeric: 'tabular-nums',
                    }}
                  >
                    {progress.detail ?? '\u00a0'}
                  </div>
                </motion.div>
              ) : slotShows === 'done' ? (
                <motion.div
                  key="done"
                  {...fadeFramesFromScript}
                  initial={{ opacity: 0 }}
                  animate={{ opacity: 1, transition: slotEnter }}
                  exit={{ opacity: 0, transition: slotLeave }}
                  style={{
                    display: 'flex',
                    alignItems: 'center',
                    justifyContent: 'center',
                    gap: 6,
                    fontSize: 12.5,
                    minHeight: 34,
                  }}
                >
                  <Icon name="check" size={15} style={{ color: '#6ee7b7' }} />
                  Клиент обновлён
                </motion.div>
              ) : null}
            </AnimatePresence>
          </div>
          {progress.running ? (
            <Button variant="danger" size="sm" iconLeft="stop" onClick={() => void stop()}>
              Стоп
            </Button>
          ) : null}
        </GlassPanel>

        {progress.running || hasLines ? (
          <ConsoleCard />
        ) : (
          <div style={{ display: 'grid', gridTemplateColumns: 'minmax(0, 1.4fr) minmax(0, 1fr)', gap: 16 }}>
            <NewsCard />
            <ShopCard />
          </div>
        )}
      </div>
    </div>
  );
}
