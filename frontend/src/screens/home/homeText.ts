import type { FriendRec, User } from '../../core/records';
import { formatClock, pluralRu } from '../../ui/format';
import type { IconName } from '../../ui/Icon';
import { presenceOf, presenceOrder, type Presence } from '../../ui/presence';

export interface AccountBadge {
  icon: IconName;
  label: string;
  colour: string;
}

export const accountBadges: Record<'offline' | 'microsoft', AccountBadge> = {
  offline: { icon: 'user', label: 'Пиратка', colour: 'rgba(232,236,247,0.6)' },
  microsoft: { icon: 'key', label: 'Лицензия Microsoft', colour: '#6ee7b7' },
};

const adminBadge: AccountBadge = { icon: 'shield', label: 'Администратор', colour: 'var(--accent-text)' };

export function accountBadge(user: Pick<User, 'accountType' | 'role'> | null | undefined): AccountBadge {
  if (user?.role === 'admin') return adminBadge;
  return user?.accountType === 'microsoft' ? accountBadges.microsoft : accountBadges.offline;
}

export interface PlayCaptionFacts {
  running: boolean;
  runningLabel: string;
  lockMessage: string | null;
  isAdmin: boolean;
  build: { isServer: boolean; name: string };
}

/** The line under PLAY, in order of precedence. */
export function playCaption({ running, runningLabel, lockMessage, isAdmin, build }: PlayCaptionFacts): string {
  if (running) return runningLabel;
  if (lockMessage && !isAdmin) return lockMessage;
  if (!build.isServer) return `Zarvo + ${build.name}`;
  return 'Клиент обновится автоматически';
}

export function playTimeSubline(running: boolean, elapsedSecs: number, sessions: number): string {
  if (running) return `Сейчас в игре · ${formatClock(elapsedSecs * 1000)}`;
  if (sessions > 0) return `${sessions} ${pluralRu(sessions, ['сессия', 'сессии', 'сессий'])}`;
  return 'Ещё не играли';
}

/** The word follows the number itself (1, 2-4, 5 and more), so 21 reads "заявок". */
export function requestsBadge(count: number): string {
  const word = count === 1 ? 'заявка' : count >= 2 && count <= 4 ? 'заявки' : 'заявок';
  return `+${count} ${word}`;
}

export const friendsShown = 6;

export interface OnlineFriend {
  friend: FriendRec;
  presence: Presence;
}

/** Friends who are online, by presence and then nickname. */
export function onlineFriends(friends: readonly FriendRec[]): OnlineFriend[] {
  return friends
    .map((friend) => ({ friend, presence: presenceOf(friend.user) }))
    .filter((entry) => entry.presence !== 'offline')
    .sort(
      (a, b) =>
        presenceOrder[a.presence] - presenceOrder[b.presence] ||
        a.friend.user.nickname.localeCompare(b.friend.user.nickname),
    );
}

export function moreFriendsText(hidden: number): string {
  return `и ещё ${hidden} — все друзья`;
}

export function linesText(count: number): string {
  return `${count} строк`;
}

export function newsDateText(createdAt: string, now: () => number = Date.now): string {
  const ms = Date.parse(createdAt);
  const date = new Date(Number.isNaN(ms) ? now() : ms);
  return date.toLocaleDateString('ru-RU', { day: 'numeric', month: 'long' });
}
