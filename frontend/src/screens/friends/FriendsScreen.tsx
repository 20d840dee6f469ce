import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { FriendRec } from '../../core/records';
import { limits, useLauncherStore } from '../../store';
import { Button } from '../../ui/Button';
import { GlassPanel } from '../../ui/GlassPanel';
import { Icon, type IconName } from '../../ui/Icon';
import { DraftTextField } from '../../ui/DraftTextField';
import { oneMoreTry, useDraftValue, useFormDraft, type DraftBinding, type FormDraft, type Tries } from '../../ui/formDraft';
import { lastSeenText, presenceOf, presenceStyles } from '../../ui/presence';
import { useBusyKeys } from '../../ui/useBusyKeys';
import { usePollWhileVisible } from '../../ui/usePollWhileVisible';
import { AdminPlayersView } from '../admin/AdminPlayersView';
import { errorMessage, ScreenFrame } from '../common/ScreenFrame';
import { type ShownRow, useHeldRows } from './heldRows';

export const friendTexts = {
  title: 'Друзья',
  mine: 'Мои друзья',
  all: 'Все игроки',
  refresh: 'Обновить',
  refreshLabel: 'Обновить список друзей',
  placeholder: 'Ник игрока',
  add: 'Добавить',
  empty: 'Пока пусто. Добавьте друга по нику — и он появится здесь.',
  needNickname: 'Введите ник игрока.',
  badNickname: 'Недопустимый ник — только латиница, цифры и «_».',
  sent: (nick: string) => `Заявка отправлена: ${nick}.`,
  sendFailed: 'Не удалось отправить заявку.',
  incoming: 'Заявки',
  friends: 'Друзья',
  outgoing: 'Отправленные',
  accept: 'Принять',
  accepted: 'Заявка принята.',
  acceptFailed: 'Не удалось принять заявку.',
  decline: 'Отклонить',
  declineFailed: 'Не удалось отклонить заявку.',
  remove: 'Удалить из друзей',
  removeFailed: 'Не удалось удалить из друзей.',
  cancel: 'Отменить заявку',
  cancelFailed: 'Не удалось отменить заявку.',
} as const;
const t = friendTexts;

/** How often the lists are fetched again while the page is visible. */
export const friendsPollMs = 30_000;

export function accountTypeText(accountType: string | undefined): string {
  return accountType === 'microsoft' ? 'Microsoft' : 'Оффлайн-аккаунт';
}

export function FriendSection({ title, count, children }: { title: string; count: number; children: ReactNode }) {
  return (
    <section style={{ display: 'flex', flexDirection: 'column', gap: 8 }} aria-label={title}>
      <h2
        style={{
          margin: 0,
          display: 'flex',
          alignItems: 'center',
          gap: 8,
          fontSize: 12.5,
          fontWeight: 700,
          letterSpacing: '0.08em',
          textTransform: 'uppercase',
          color: 'rgba(232,236,247,0.7)',
        }}
      >
        {title}
        <span className="pill-count">{count}</span>
      </h2>
      {children}
    </section>
  );
}

export interface FriendActionButtonProps {
  name: IconName;
  title: string;
  onClick: () => void;
  disabled?: boolean;
  tone?: 'accept' | 'danger';
}

export function FriendActionButton({ name, title, onClick, disabled, tone }: FriendActionButtonProps) {
  return (
    <button
      type="button"
      className={`icon-btn${tone ? ` icon-btn--${tone}` : ''}`}
      title={title}
      aria-label={title}
      disabled={disabled}
      onClick={onClick}
    >
      <Icon name={name} size={16} />
    </button>
  );
}

export function FriendRow({ friend, actions, showPresence }: { friend: FriendRec; actions: ReactNode; showPresence: boolean }) {
  const presence = presenceOf(friend.user);
  const look = presenceStyles[presence];
  return (
    <div className="community-row">
      <span
        style={{
          position: 'relative',
          flex: 'none',
          width: 38,
          height: 38,
          borderRadius: 12,
          display: 'inline-flex',
          alignItems: 'center',
          justifyContent: 'center',
          background: 'rgba(var(--accent-from-rgb),0.18)',
          color: 'var(--accent-text)',
        }}
      >
        <Icon name="user" size={18} />
        {showPresence ? (
          <span
            aria-hidden
            style={{
              position: 'absolute',
              right: -2,
              bottom: -2,
              width: 12,
              height: 12,
              borderRadius: '50%',
              background: look.dot,
              boxShadow: look.glow === 'none' ? '0 0 0 2px #0d0a14' : `0 0 0 2px #0d0a14, ${look.glow}`,
            }}
          />
        ) : null}
      </span>
      <div style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column', gap: 2 }}>
        <span className="community-name">{friend.user.nickname}</span>
        {showPresence ? (
          <span style={{ fontSize: 11.5, color: look.text }}>
            {presence === 'offline' ? lastSeenText(friend.user.lastSeenAt) : look.label}
          </span>
        ) : (
          <span style={{ fontSize: 11.5, color: 'rgba(232,236,247,0.45)' }}>{accountTypeText(friend.user.accountType)}</span>
        )}
      </div>
      <div style={{ display: 'flex', gap: 6 }}>{actions}</div>
    </div>
  );
}

export function FriendsScreen() {
  const slice = useLauncherStore((s) => s.friends);
  const isAdmin = useLauncherStore((s) => s.auth.user?.role === 'admin');
  const loadFriends = useLauncherStore((s) => s.loadFriends);
  const sendHeartbeat = useLauncherStore((s) => s.sendHeartbeat);
  const sendFriendRequest = useLauncherStore((s) => s.sendFriendRequest);
  const respond = useLauncherStore((s) => s.respondFriendRequest);
  const removeFriend = useLauncherStore((s) => s.removeFriend);
  const toast = useLauncherStore((s) => s.toast);
  const [tab, setTab] = useState<'friends' | 'all'>('friends');
  // The add form's entries live in a draft: a key re-renders the form, not the lists.
  const form = useFormDraft<AddForm>(() => ({ nickname: '', error: null, tries: 0 }));
  const [sending, setSending] = useState(false);
  const { busy: busyIds, once } = useBusyKeys();
  // While the pointer or the focus is in the lists, a row that leaves keeps its
  // slot until they leave: the next click never lands on a row that slid up.
  const [holding, setHolding] = useState(false);
  const lists = useRef<HTMLDivElement>(null);
  // From the bottom up: a section takes new rows while held only when nothing is drawn below it.
  const outgoing = useHeldRows(slice.outgoing, holding);
  const friends = useHeldRows(slice.friends, holding, outgoing.length === 0);
  const incoming = useHeldRows(slice.incoming, holding, friends.length + outgoing.length === 0);

  useEffect(() => void sendHeartbeat(), [sendHeartbeat]);
  // Focus that moves elsewhere ends the hold, also when the focused row itself went away.
  useEffect(() => {
    const moved = (event: FocusEvent) => {
      if (!lists.current?.contains(event.target as Node)) setHolding(false);
    };
    document.addEventListener('focusin', moved);
    return () => document.removeEventListener('focusin', moved);
  }, []);
  usePollWhileVisible(() => void loadFriends(), friendsPollMs);

  async function send() {
    form.setState(oneMoreTry);
    const text = form.getState().nickname.trim();
    if (text === '') return form.setState({ error: t.needNickname });
    if (!limits.nicknamePattern.test(text)) return form.setState({ error: t.badNickname });
    setSending(true);
    form.setState({ error: null });
    try {
      await sendFriendRequest(text);
      form.setState({ nickname: '' });
      toast('success', t.sent(text));
    } catch (error) {
      form.setState({ error: errorMessage(error, t.sendFailed) });
    } finally {
      setSending(false);
    }
  }

  function rowAction(id: string, action: () => Promise<void>, success: string | null, fallback: string) {
    return once(id, async () => {
      try {
        await action();
        if (success) toast('success', success);
      } catch (error) {
        toast('error', errorMessage(error, fallback));
      }
    });
  }

  const shownTab = isAdmin ? tab : 'friends';
  const drawn = incoming.length + friends.length + outgoing.length;
  // Held slots stand where rows were: no empty-list text beside them.
  const nothing = !slice.loading && drawn === 0;

  const tabs = isAdmin ? (
    <div className="segmented" role="group">
      {(
        [
          ['friends', t.mine],
          ['all', t.all],
        ] as const
      ).map(([key, label]) => (
        <button key={key} type="button" className="segmented__btn" aria-pressed={shownTab === key} onClick={() => setTab(key)}>
          {label}
        </button>
      ))}
    </div>
  ) : null;

  const refresh = (
    <Button
      variant="ghost"
      size="sm"
      iconLeft="refresh"
      loading={slice.loading}
      aria-label={t.refreshLabel}
      onClick={() => void loadFriends()}
    >
      {t.refresh}
    </Button>
  );

  const rows = (list: ShownRow<FriendRec>[], showPresence: boolean, actions: (f: FriendRec, busy: boolean) => ReactNode) =>
    list.map(({ row: f, gone }) =>
      gone ? (
        <div key={f.id} data-gone-row="" aria-hidden style={{ visibility: 'hidden' }}>
          <FriendRow friend={f} showPresence={showPresence} actions={actions(f, true)} />
        </div>
      ) : (
        <FriendRow key={f.id} friend={f} showPresence={showPresence} actions={actions(f, busyIds.has(f.id))} />
      ),
    );

  return (
    <ScreenFrame title={t.title} beside={tabs} actions={refresh}>
      {shownTab === 'all' ? (
        <AdminPlayersView />
      ) : (
        <>
          <GlassPanel radius={16} padding={16} style={{ display: 'flex', gap: 10, alignItems: 'flex-start' }}>
            <AddFriendFields form={form} sending={sending} onSend={() => void send()} />
          </GlassPanel>
          {nothing ? (
            <p style={{ margin: '8px 0', textAlign: 'center', fontSize: 13.5, color: 'rgba(232,236,247,0.55)' }}>{t.empty}</p>
          ) : null}
          {drawn > 0 ? (
            <div
              ref={lists}
              onPointerEnter={() => setHolding(true)}
              onPointerLeave={() => setHolding(false)}
              onFocus={() => setHolding(true)}
              style={{ display: 'flex', flexDirection: 'column', gap: 'inherit' }}
            >
              {incoming.length > 0 ? (
                <Section title={t.incoming} count={slice.incoming.length}>
                  {rows(incoming, false, (f, busy) => (
                    <>
                      <FriendActionButton
                        name="check"
                        title={t.accept}
                        tone="accept"
                        disabled={busy}
                        onClick={() => void rowAction(f.id, () => respond(f.id, true), t.accepted, t.acceptFailed)}
                      />
                      <FriendActionButton
                        name="close"
                        title={t.decline}
                        disabled={busy}
                        onClick={() => void rowAction(f.id, () => respond(f.id, false), null, t.declineFailed)}
                      />
                    </>
                  ))}
                </Section>
              ) : null}
              {friends.length > 0 ? (
                <Section title={t.friends} count={slice.friends.length}>
                  {rows(friends, true, (f, busy) => (
                    <FriendActionButton
                      name="logout"
                      title={t.remove}
                      disabled={busy}
                      onClick={() => void rowAction(f.id, () => removeFriend(f.id), null, t.removeFailed)}
                    />
                  ))}
                </Section>
              ) : null}
              {outgoing.length > 0 ? (
                <Section title={t.outgoing} count={slice.outgoing.length}>
                  {rows(outgoing, false, (f, busy) => (
                    <FriendActionButton
                      name="close"
                      title={t.cancel}
                      disabled={busy}
                      onClick={() => void rowAction(f.id, () => removeFriend(f.id), null, t.cancelFailed)}
                    />
                  ))}
                </Section>
              ) : null}
            </div>
          ) : null}
        </>
      )}
    </ScreenFrame>
  );
}

// A section whose list is empty but whose slots are still held keeps its room, unseen.
function Section({ title, count, children }: { title: string; count: number; children: ReactNode }) {
  const section = (
    <FriendSection title={title} count={count}>
      {children}
    </FriendSection>
  );
  return count > 0 ? section : <div aria-hidden style={{ visibility: 'hidden' }}>{section}</div>;
}

interface AddForm extends Tries {
  nickname: string;
  error: string | null;
}

// Typing clears the form's error.
const nicknameBinding: DraftBinding<AddForm> = {
  read: (f) => f.nickname,
  write: (nickname) => ({ nickname, error: null }),
};

function AddFriendFields({ form, sending, onSend }: { form: FormDraft<AddForm>; sending: boolean; onSend: () => void }) {
  const blank = useDraftValue(form, (f) => f.nickname.trim() === '');
  return (
    <>
      <DraftTextField
        draft={form}
        bind={nicknameBinding}
        errorOf={(f) => f.error}
        placeholder={t.placeholder}
        icon="user"
        maxLength={limits.nicknameMax}
        disabled={sending}
        onEnter={onSend}
        style={{ flex: 1 }}
      />
      <Button variant="primary" iconLeft="check" loading={sending} disabled={blank} onClick={onSend} style={{ height: 46 }}>
        {t.add}
      </Button>
    </>
  );
}
