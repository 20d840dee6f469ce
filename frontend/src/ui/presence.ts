// Where a player is right now, and how that is shown.

export type Presence = 'on_zarvo' | 'in_game' | 'in_menu' | 'offline';

export interface PresenceStyle {
  label: string;
  dot: string;
  text: string;
  glow: string;
}

export const presenceStyles: Record<Presence, PresenceStyle> = {
  on_zarvo: { label: 'На сервере Zarvo', dot: '#34d399', text: '#6ee7b7', glow: '0 0 8px rgba(52,211,153,0.85)' },
  in_game: { label: 'В игре', dot: '#fbbf24', text: '#fcd34d', glow: '0 0 8px rgba(251,191,36,0.8)' },
  in_menu: { label: 'В лаунчере', dot: '#60a5fa', text: '#93c5fd', glow: '0 0 8px rgba(96,165,250,0.75)' },
  offline: { label: 'не в сети', dot: 'rgba(148,163,184,0.7)', text: 'rgba(232,236,247,0.42)', glow: 'none' },
};

export const presenceOrder: Record<Presence, number> = { on_zarvo: 0, in_game: 1, in_menu: 2, offline: 3 };

export interface PresenceFacts {
  activity?: unknown;
  online?: unknown;
}

const isPresence = (value: unknown): value is Presence =>
  typeof value === 'string' && Object.prototype.hasOwnProperty.call(presenceStyles, value);

/** Only the four known presences: any friend's launcher can send any activity text. */
export function presenceOf(user: PresenceFacts | null | undefined): Presence {
  const activity = user?.activity;
  if (isPresence(activity)) return activity;
  return user?.online === true ? 'in_menu' : 'offline';
}

export function lastSeenText(lastSeenAt: string | null | undefined, now: () => number = Date.now): string {
  const at = lastSeenAt ? Date.parse(lastSeenAt) : NaN;
  if (!Number.isFinite(at)) return 'не в сети';
  const minutes = Math.max(0, Math.round((now() - at) / 60_000));
  if (minutes < 1) return 'был(а) только что';
  if (minutes < 60) return `был(а) ${minutes} мин назад`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `был(а) ${hours} ч назад`;
  return `был(а) ${Math.round(hours / 24)} дн назад`;
}
