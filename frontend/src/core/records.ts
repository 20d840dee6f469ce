// The records of the community back end, in the shapes the screens use. The
// readers in answers.ts produce them; the client in backend.ts hands them out.

import type { LoaderKind, ServerTarget } from './nativeTypes';
import type { SessionTokens } from './session';

export type AccountType = 'offline' | 'microsoft';
export type SkinModel = 'classic' | 'slim';
export type Activity = 'on_zarvo' | 'in_game' | 'in_menu';

export interface User {
  id: string;
  nickname: string;
  accountType: AccountType;
  hasPassword?: boolean;
  offlineUuid: string;
  role?: string;
  skinUrl?: string | null;
  skinModel?: SkinModel;
  [key: string]: unknown;
}

export interface LoginAnswer {
  tokens: SessionTokens;
  user: User;
}

export interface ServerStatus {
  online: boolean;
  players?: { online: number; max: number };
  motd?: string;
  latencyMs?: number | null;
}

export interface PresenceUser {
  nickname: string;
  accountType?: AccountType;
  // "offline" as sent: a player who is connected but shows as away.
  activity?: Activity | 'offline' | null;
  online: boolean;
  lastSeenAt?: string | null;
}

export interface FriendRec {
  id: string;
  user: PresenceUser;
}

export interface FriendsAnswer {
  friends: FriendRec[];
  incoming: FriendRec[];
  outgoing: FriendRec[];
}

export interface NewsItem {
  id: string;
  title: string;
  body: string;
  imageUrl: string | null;
  pinned: boolean;
  createdAt: string;
  updatedAt: string;
  author?: string;
}

export interface NewsFields {
  title?: string;
  body?: string;
  imageUrl?: string | null;
  pinned?: boolean;
}

export interface SavedSkin {
  id: string;
  name: string;
  url: string;
  model: SkinModel;
  active: boolean;
}

export interface SkinLibrary {
  skins: SavedSkin[];
}

export interface ShopItem {
  id: string;
  slot: string;
  price: number;
  owned: boolean;
}

export interface ShopState {
  coins: number;
  nickname: string;
  donateUrl: string;
  items: ShopItem[];
}

export interface PendingDonation {
  id: string;
  amount: number;
  currency: string;
  username: string;
  message: string;
  reason: string;
}

export interface DonationAlertsStatus {
  configured: boolean;
  connected: boolean;
  lastError: string | null;
  lastPollAt: string | null;
  redirectUri: string;
}

export interface AdminPlayer {
  id: string;
  nickname: string;
  role: string;
  accountType: AccountType;
  invisible: boolean;
  online: boolean;
  // The real presence, also for invisible players; "offline" when not connected.
  activity: Activity | 'offline' | null;
  lastSeenAt?: string | null;
  accentColor?: string | null;
}

export interface PlayersAnswer {
  players: AdminPlayer[];
  total: number;
  online: number;
}

export interface LaunchLock {
  locked: boolean;
  message: string;
}

export interface PasswordChange {
  currentPassword?: string;
  newPassword: string;
}

/** What PLAY takes from the client manifest; the sync gets the manifest as served. */
export interface ManifestPack {
  minecraft: string;
  loader: { type: LoaderKind; version: string | null };
  server: ServerTarget | null;
}

export interface ManifestAnswer {
  served: unknown;
  pack: ManifestPack;
}
