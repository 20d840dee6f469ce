import type { AdminPlayer } from '../../src/core/records';

/** A player of the administrators' list: offline, with no role beyond player, unless `over` says otherwise. */
export const adminPlayer = (nickname: string, over: Partial<AdminPlayer> = {}): AdminPlayer => ({
  id: `id-${nickname}`,
  nickname,
  role: 'player',
  accountType: 'offline',
  invisible: false,
  online: false,
  activity: 'offline',
  ...over,
});
