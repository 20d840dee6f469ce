// Readers of the back end's answers. Whatever comes back (a missing object, null,
// a number where text belongs, an unknown kind, a huge list) is read here, once,
// into the shapes the screens use, with a default for every field, so no screen
// has to guard against the answer's shape.

import type { ListedEndpoint, LoaderKind, ServerTarget } from './nativeTypes';
import type {
  AccountType,
  Activity,
  AdminPlayer,
  DonationAlertsStatus,
  FriendRec,
  FriendsAnswer,
  LaunchLock,
  ManifestAnswer,
  NewsItem,
  PendingDonation,
  PlayersAnswer,
  PresenceUser,
  SavedSkin,
  ServerStatus,
  ShopItem,
  ShopState,
  SkinLibrary,
  SkinModel,
  User,
} from './records';
import type { SessionTokens } from './session';

type Fields = Record<string, unknown>;

/** Lists longer than this are cut: no screen shows that many rows. */
export const answerListCap = 1000;
/**
 * The largest count an answer's number holds exactly: past it the digits read
 * are not the ones sent, so the count cannot be shown as it is.
 */
export const answerCountCap = Number.MAX_SAFE_INTEGER;
export const unreadableCountText = 'Сервер прислал число, которое лаунчер не может прочитать. Попробуйте ещё раз позже.';
/** For the answer to a change the server has made: the change stands, so nothing must invite making it again. */
export const unshownCountText = 'Выполнено, но сервер прислал число, которое лаунчер не может показать.';

/** A count in an answer too large to read exactly (see `unreadableCountText`). */
export class UnreadableCountError extends Error {
  override readonly name = 'UnreadableCountError';

  constructor() {
    super(unreadableCountText);
  }
}

export function fieldsOf(value: unknown): Fields {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : {};
}

/** Text as text; a finite number as its digits; anything else the fallback. */
export function textOf(value: unknown, fallback = ''): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return fallback;
}

export function optionalText(value: unknown): string | undefined {
  return typeof value === 'string' || typeof value === 'number' ? textOf(value) || undefined : undefined;
}

/** An absolute http(s) address, or null: anything else would be fetched from the page's own origin. */
export function urlOrNull(value: unknown): string | null {
  if (typeof value !== 'string' || value === '') return null;
  try {
    const url = new URL(value);
    return url.protocol === 'https:' || url.protocol === 'http:' ? value : null;
  } catch {
    return null;
  }
}

export function textOrNull(value: unknown): string | null {
  const text = textOf(value);
  return text === '' ? null : text;
}

/** A whole count, or null when it is too large to read exactly; what is no count (text, a negative number) is the fallback. */
function exactCountOf(value: unknown, fallback: number): number | null {
  if (typeof value !== 'number' || Number.isNaN(value) || value < 0) return fallback;
  return value > answerCountCap ? null : Math.floor(value);
}

/**
 * A whole count; what is no count (text, a negative number) is the fallback.
 * A count too large to read exactly fails the answer: shown, it would be a
 * number the back end never sent.
 */
export function countOf(value: unknown, fallback = 0): number {
  const count = exactCountOf(value, fallback);
  if (count === null) throw new UnreadableCountError();
  return count;
}

/** A sum of money as sent, negative or not; 0 when it is no number, and a failure when too large to read exactly. */
function amountOf(value: unknown): number {
  if (typeof value !== 'number' || Number.isNaN(value)) return 0;
  if (Math.abs(value) > answerCountCap) throw new UnreadableCountError();
  return value;
}

export function flagOf(value: unknown): boolean {
  return value === true;
}

export function oneOf<T extends string>(value: unknown, known: readonly T[], fallback: T): T {
  return typeof value === 'string' && (known as readonly string[]).includes(value) ? (value as T) : fallback;
}

/** The entries that read as records with a text id, at most `cap`, each id once. */
export function listOf<T extends { id: string }>(
  value: unknown,
  read: (fields: Fields) => T,
  cap: number = answerListCap,
): T[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: T[] = [];
  for (const entry of value.slice(0, cap)) {
    const fields = fieldsOf(entry);
    const id = textOf(fields.id);
    if (id === '' || seen.has(id)) continue;
    seen.add(id);
    out.push(read({ ...fields, id }));
  }
  return out;
}

const maxTokenLifetimeS = 365 * 24 * 3600;

/** Issued tokens, or null when either token is missing or the lifetime is not a number of seconds. */
export function readTokens(value: unknown): SessionTokens | null {
  const f = fieldsOf(value);
  const expiresIn = f.expiresIn;
  if (typeof f.accessToken !== 'string' || f.accessToken === '' || typeof f.refreshToken !== 'string' || f.refreshToken === '') {
    return null;
  }
  if (typeof expiresIn !== 'number' || !Number.isFinite(expiresIn) || expiresIn < 0) return null;
  // A lifetime beyond a year is not believed: the session then renews at its first 401.
  return { accessToken: f.accessToken, refreshToken: f.refreshToken, expiresIn: Math.min(expiresIn, maxTokenLifetimeS) };
}

const accountTypes: readonly AccountType[] = ['offline', 'microsoft'];
const skinModels: readonly SkinModel[] = ['classic', 'slim'];
const activities: readonly Activity[] = ['on_zarvo', 'in_game', 'in_menu'];

/** The user record: every other key is kept as received, the known ones in their shape. */
export function readUser(value: unknown): User {
  const f = fieldsOf(value);
  const user: User = {
    ...f,
    id: textOf(f.id),
    nickname: textOf(f.nickname),
    accountType: oneOf(f.accountType, accountTypes, 'offline'),
    offlineUuid: textOf(f.offlineUuid),
    skinUrl: urlOrNull(f.skinUrl),
    skinModel: oneOf(f.skinModel, skinModels, 'classic'),
  };
  if (typeof f.hasPassword === 'boolean') user.hasPassword = f.hasPassword;
  else delete user.hasPassword;
  const role = optionalText(f.role);
  if (role === undefined) delete user.role;
  else user.role = role;
  return user;
}

/** The user of a sign-in, a profile or a password change; null when it is no usable user (not a record, no id). */
export function readUsableUser(value: unknown): User | null {
  const user = readUser(value);
  return user.id === '' ? null : user;
}

// The activity as sent, "offline" included: it wins over the online flag.
const presenceActivities: readonly (Activity | 'offline')[] = [...activities, 'offline'];

function readPresenceUser(value: unknown): PresenceUser {
  const f = fieldsOf(value);
  const user: PresenceUser = { nickname: textOf(f.nickname), online: flagOf(f.online) };
  const activity = oneOf<Activity | 'offline' | ''>(f.activity, presenceActivities, '');
  if (activity !== '') user.activity = activity;
  if ('lastSeenAt' in f) user.lastSeenAt = textOrNull(f.lastSeenAt);
  const accountType = typeof f.accountType === 'string' ? oneOf(f.accountType, accountTypes, 'offline') : undefined;
  if (accountType) user.accountType = accountType;
  return user;
}

const readFriend = (f: Fields): FriendRec => ({ id: textOf(f.id), user: readPresenceUser(f.user) });

export function readFriends(value: unknown): FriendsAnswer {
  const f = fieldsOf(value);
  return { friends: listOf(f.friends, readFriend), incoming: listOf(f.incoming, readFriend), outgoing: listOf(f.outgoing, readFriend) };
}

// A status is only shown, and a count in it too large to read is left out
// like any other value it cannot use: the rest of the status still shows.
export function readServerStatus(value: unknown): ServerStatus {
  const f = fieldsOf(value);
  const status: ServerStatus = { online: flagOf(f.online) };
  const shown = (count: unknown) => exactCountOf(count, -1) ?? -1;
  const players = fieldsOf(f.players);
  const online = shown(players.online);
  const max = shown(players.max);
  if (online >= 0 && max >= 0) status.players = { online, max };
  const motd = optionalText(f.motd);
  if (motd !== undefined) status.motd = motd;
  const latency = shown(f.latencyMs);
  status.latencyMs = latency < 0 ? null : latency;
  return status;
}

export function readNews(value: unknown): { items: NewsItem[] } {
  return {
    items: listOf(fieldsOf(value).items, (f) => {
      const item: NewsItem = {
        id: textOf(f.id),
        title: textOf(f.title),
        body: textOf(f.body),
        imageUrl: urlOrNull(f.imageUrl),
        pinned: flagOf(f.pinned),
        createdAt: textOf(f.createdAt),
        updatedAt: textOf(f.updatedAt, textOf(f.createdAt)),
      };
      const author = optionalText(f.author);
      if (author !== undefined) item.author = author;
      return item;
    }),
  };
}

export function readSkinLibrary(value: unknown): SkinLibrary {
  return {
    skins: listOf(fieldsOf(value).skins, (f): SavedSkin => ({
      id: textOf(f.id),
      name: textOf(f.name),
      url: urlOrNull(f.url) ?? '',
      model: oneOf(f.model, skinModels, 'classic'),
      active: flagOf(f.active),
    })),
  };
}

export function readShop(value: unknown): ShopState {
  const f = fieldsOf(value);
  return {
    coins: countOf(f.coins),
    nickname: textOf(f.nickname),
    donateUrl: textOf(f.donateUrl),
    items: listOf(f.items, (i): ShopItem => ({
      id: textOf(i.id),
      slot: textOf(i.slot),
      price: countOf(i.price),
      owned: flagOf(i.owned),
    })),
  };
}

export function readCoinGrant(value: unknown): { nickname: string; coins: number } {
  const f = fieldsOf(value);
  return { nickname: textOf(f.nickname), coins: countOf(f.coins) };
}

export function readLaunchLock(value: unknown): LaunchLock {
  const f = fieldsOf(value);
  return { locked: flagOf(f.locked), message: textOf(f.message) };
}

/** The administrators' list of every player is read whole: a real server has more players than that cap. */
const allPlayersCap = Number.MAX_SAFE_INTEGER;

export function readPlayers(value: unknown): PlayersAnswer {
  const f = fieldsOf(value);
  const players = listOf(f.players, (p): AdminPlayer => ({
    id: textOf(p.id),
    nickname: textOf(p.nickname),
    role: textOf(p.role),
    accountType: oneOf(p.accountType, accountTypes, 'offline'),
    invisible: flagOf(p.invisible),
    online: flagOf(p.online),
    activity: oneOf<Activity | 'offline' | ''>(p.activity, presenceActivities, '') || null,
    lastSeenAt: textOrNull(p.lastSeenAt),
    accentColor: textOrNull(p.accentColor),
  }), allPlayersCap);
  return {
    players,
    total: countOf(f.total, players.length),
    online: countOf(f.online, players.filter((p) => p.online).length),
  };
}

export function readDonations(value: unknown): { donations: PendingDonation[] } {
  return {
    donations: listOf(fieldsOf(value).donations, (d): PendingDonation => ({
      id: textOf(d.id),
      amount: amountOf(d.amount),
      currency: textOf(d.currency),
      username: textOf(d.username),
      message: textOf(d.message),
      reason: textOf(d.reason),
    })),
  };
}

export function readDonationAlertsStatus(value: unknown): DonationAlertsStatus {
  const f = fieldsOf(value);
  return {
    configured: flagOf(f.configured),
    connected: flagOf(f.connected),
    lastError: textOrNull(f.lastError),
    lastPollAt: textOrNull(f.lastPollAt),
    redirectUri: textOf(f.redirectUri),
  };
}

const loaderKinds: readonly LoaderKind[] = ['vanilla', 'fabric', 'forge', 'neoforge', 'quilt'];
const maxPort = 65535;

// The manifest's records come as objects or as arrays of their values in this order.
const manifestKeys = ['schemaVersion', 'modpack', 'files', 'managedPaths', 'generatedAt'] as const;
const modpackKeys = ['id', 'name', 'version', 'minecraft', 'loader', 'server'] as const;
const loaderKeys = ['type', 'version'] as const;
const serverKeys = ['host', 'port', 'name'] as const;

function recordOf(value: unknown, keys: readonly string[]): Fields {
  if (!Array.isArray(value)) return fieldsOf(value);
  const fields: Fields = {};
  keys.forEach((key, i) => {
    if (i < value.length) fields[key] = value[i];
  });
  return fields;
}

// The loader's word, also when written as an object whose one key is the word.
function loaderKindOf(value: unknown): LoaderKind {
  if (typeof value === 'string') return oneOf(value, loaderKinds, 'vanilla');
  const f = fieldsOf(value);
  const keys = Object.keys(f);
  return keys.length === 1 && f[keys[0]!] === null ? oneOf(keys[0], loaderKinds, 'vanilla') : 'vanilla';
}

function portOf(value: unknown): number | null {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= maxPort ? value : null;
}

// An address as listed; a field of another type than the address's own counts as absent.
function readEndpoint(f: Fields): ListedEndpoint {
  const endpoint: ListedEndpoint = {};
  if (typeof f.host === 'string') endpoint.host = f.host;
  if (typeof f.port === 'number') endpoint.port = f.port;
  if (typeof f.label === 'string' || f.label === null) endpoint.label = f.label;
  if (typeof f.region === 'string' || f.region === null) endpoint.region = f.region;
  return endpoint;
}

// Every listed entry that is a record counts, with or without a host or a port.
function readEndpoints(value: unknown): ListedEndpoint[] {
  if (!Array.isArray(value)) return [];
  return value
    .slice(0, answerListCap)
    .filter((entry): entry is Fields => typeof entry === 'object' && entry !== null && !Array.isArray(entry))
    .map(readEndpoint);
}

function readServerTarget(value: unknown): ServerTarget | null {
  const f = recordOf(value, serverKeys);
  const port = portOf(f.port);
  if (typeof f.host !== 'string' || port === null) return null;
  return { host: f.host, port, name: textOrNull(f.name), endpoints: readEndpoints(f.endpoints) };
}

/**
 * The client manifest: the sync gets it as served (the native side reads it strictly and
 * names what is wrong), PLAY the pack's game version, loader and server, read here.
 */
export function readManifest(value: unknown): ManifestAnswer {
  const modpack = recordOf(recordOf(value, manifestKeys).modpack, modpackKeys);
  const loader = recordOf(modpack.loader, loaderKeys);
  return {
    served: value,
    pack: {
      minecraft: textOf(modpack.minecraft),
      loader: { type: loaderKindOf(loader.type), version: textOrNull(loader.version) },
      server: readServerTarget(modpack.server),
    },
  };
}
