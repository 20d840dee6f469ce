// The client of the community back end. Every request goes through the shell's
// native HTTP layer; authenticated ones carry the stored access token and renew
// it once, transparently, on the first 401.

import { buildSettings } from '../config/buildSettings';
import { httpFetch } from '../platform/shell';
import {
  fieldsOf,
  readCoinGrant,
  readDonationAlertsStatus,
  readDonations,
  readFriends,
  readLaunchLock,
  readManifest,
  readNews,
  readPlayers,
  readServerStatus,
  readShop,
  readSkinLibrary,
  readTokens,
  readUsableUser,
  textOf,
  UnreadableCountError,
} from './answers';
import type {
  Activity,
  DonationAlertsStatus,
  FriendsAnswer,
  LaunchLock,
  LoginAnswer,
  ManifestAnswer,
  NewsFields,
  NewsItem,
  PasswordChange,
  PendingDonation,
  ServerStatus,
  ShopState,
  SkinLibrary,
  SkinModel,
  User,
} from './records';
import { clearStoredSession, loadStoredSession, storeTokens, type StoredSession } from './session';

export const backendOrigin: string = buildSettings.backendOrigin.trim().replace(/\/+$/, '');

export const endpointTable = {
  authOffline: '/api/auth/offline',
  authMicrosoft: '/api/auth/microsoft',
  authRefresh: '/api/auth/refresh',
  authLogout: '/api/auth/logout',
  authAdmin: '/api/auth/admin',
  authPassword: '/api/auth/password',
  userProfile: '/api/user/profile',
  clientManifest: '/api/client/manifest',
  clientVersion: '/api/client/version',
  serverStatus: '/api/server/status',
  skinUpload: '/api/skin/upload',
  skinCslRoot: '/api/skin/csl',
  friends: '/api/friends',
  friendRequests: '/api/friends/requests',
  presenceHeartbeat: '/api/presence/heartbeat',
  playerBadges: '/api/player/badges',
  skinLibrary: '/api/skin/library',
  playerCosmetics: '/api/player/cosmetics',
  gameCosmetics: '/api/game/cosmetics',
  shop: '/api/shop',
  gameShop: '/api/game/shop',
  adminCoins: '/api/admin/coins',
  adminDonations: '/api/admin/donations',
  adminDonationAlerts: '/api/admin/donationalerts',
  donationAlertsCallback: '/api/donationalerts/callback',
  news: '/api/news',
  adminPlayers: '/api/admin/players',
  adminPlayerPassword: '/api/admin/players/:id/password',
  launchLock: '/api/launch-lock',
  gameSession: '/api/game/session',
  serverVerify: '/api/server/verify',
  adminLaunchLock: '/api/admin/launch-lock',
  health: '/health',
} as const;

// ---- requests ----

export interface ApiRequestOptions {
  method?: string;
  body?: unknown;
  formData?: FormData;
  auth?: boolean;
}

export class ApiRequestError extends Error {
  override readonly name = 'ApiRequestError';
  readonly status: number;
  readonly code: string;
  // Declared only, so the key is absent unless the back end sent details.
  declare readonly details?: unknown;

  constructor(status: number, code: string, message: string, details?: unknown) {
    super(message);
    this.status = status;
    this.code = code;
    if (details !== undefined) this.details = details;
  }
}

async function readBody(response: Response): Promise<unknown> {
  if (response.status === 204) return null;
  const text = await response.text();
  if (text === '') return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

function failure(status: number, body: unknown): ApiRequestError {
  const error =
    typeof body === 'object' && body !== null && !Array.isArray(body)
      ? (body as { error?: unknown }).error
      : undefined;
  const e = typeof error === 'object' && error !== null ? (error as Record<string, unknown>) : {};
  const code = typeof e.code === 'string' && e.code !== '' ? e.code : 'internal_error';
  const message = typeof e.message === 'string' && e.message !== '' ? e.message : `Request failed (${status})`;
  return new ApiRequestError(status, code, message, e.details);
}

function send(path: string, options: ApiRequestOptions, accessToken: string | null): Promise<Response> {
  const headers: Record<string, string> = {};
  let body: BodyInit | undefined;
  if (options.formData) {
    body = options.formData;
  } else if (options.body !== undefined) {
    headers['Content-Type'] = 'application/json';
    body = JSON.stringify(options.body);
  }
  if (accessToken !== null) headers.Authorization = `Bearer ${accessToken}`;
  const init: RequestInit = { method: options.method ?? 'GET', headers };
  if (body !== undefined) init.body = body;
  return httpFetch(backendOrigin + path, init);
}

// A refusal means the refresh token is dead; anything else (a server hiccup,
// rate limiting, no connection) may pass, so the session is kept for later.
const refusedRenewal = new Set([400, 401, 403]);

async function renewOnce(): Promise<StoredSession | null> {
  try {
    const current = await loadStoredSession();
    if (!current) return null;
    const response = await httpFetch(backendOrigin + endpointTable.authRefresh, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refreshToken: current.refreshToken }),
    });
    if (!response.ok) {
      if (refusedRenewal.has(response.status)) await clearStoredSession();
      return null;
    }
    const tokens = readTokens(await response.json());
    if (!tokens) return null;
    return await storeTokens(tokens, current.userId);
  } catch {
    return null;
  }
}

let renewal: Promise<StoredSession | null> | null = null;

/** One renewal at a time: concurrent 401s wait for the same one. */
function renewSession(): Promise<StoredSession | null> {
  if (!renewal) {
    renewal = renewOnce().finally(() => {
      renewal = null;
    });
  }
  return renewal;
}

export async function apiRequest<T = unknown>(path: string, options: ApiRequestOptions = {}): Promise<T> {
  const auth = options.auth === true;
  const session = auth ? await loadStoredSession() : null;
  let response = await send(path, options, session ? session.accessToken : null);
  if (response.status === 401 && auth) {
    const renewed = await renewSession();
    if (renewed) response = await send(path, options, renewed.accessToken);
  }
  const body = await readBody(response);
  if (!response.ok) throw failure(response.status, body);
  return body as T;
}

// ---- the calls the front end makes ----

const enc = encodeURIComponent;

function withAccent<T extends object>(body: T, accent?: string | null): T & { accent?: string } {
  return accent ? { ...body, accent } : body;
}

export const unreadableSignInText = 'Сервер прислал непонятный ответ на вход. Попробуйте ещё раз позже.';

/** The user an answer carries, or the refusal: a blank user would be shown and stored as the player. */
function usableUser(value: unknown): User {
  const user = readUsableUser(value);
  if (!user) throw new Error(unreadableSignInText);
  return user;
}

async function signIn(path: string, body: object): Promise<LoginAnswer> {
  const raw = fieldsOf(await apiRequest<unknown>(path, { method: 'POST', body }));
  const tokens = readTokens(raw.tokens);
  // Stored tokens that cannot be used would sign the player out at once, or never.
  if (!tokens) throw new Error(unreadableSignInText);
  const user = usableUser(raw.user);
  await storeTokens(tokens, user.id);
  return { tokens, user };
}

/**
 * Reads the answer to a change the server has made; null when a count in it
 * cannot be read exactly. The change stands then, so it must not read as a
 * failure: one tried again would be made twice.
 */
function madeChange<T>(read: (answer: unknown) => T): (answer: unknown) => T | null {
  return (answer) => {
    try {
      return read(answer);
    } catch (error) {
      if (error instanceof UnreadableCountError) return null;
      throw error;
    }
  };
}

export const backend = {
  loginOffline: (nickname: string, password: string, create: boolean, accent?: string | null) =>
    signIn(endpointTable.authOffline, withAccent({ nickname, password, create }, accent)),
  loginMicrosoft: (minecraftAccessToken: string, accent?: string | null) =>
    signIn(endpointTable.authMicrosoft, withAccent({ minecraftAccessToken }, accent)),
  loginAdmin: (nickname: string, password: string, accent?: string | null) =>
    signIn(endpointTable.authAdmin, withAccent({ nickname, password }, accent)),
  changePassword: (request: PasswordChange) => {
    const body: PasswordChange = { newPassword: request.newPassword };
    if (request.currentPassword !== undefined) body.currentPassword = request.currentPassword;
    return apiRequest<unknown>(endpointTable.authPassword, { method: 'POST', body, auth: true }).then(
      (answer): { user: User } => ({ user: usableUser(fieldsOf(answer).user) }),
    );
  },
  resetPlayerPassword: (playerId: string) =>
    apiRequest<unknown>(endpointTable.adminPlayerPassword.replace(':id', enc(playerId)), {
      method: 'DELETE',
      auth: true,
    }),
  getProfile: (): Promise<User> => apiRequest<unknown>(endpointTable.userProfile, { auth: true }).then(usableUser),
  getManifest: (): Promise<ManifestAnswer> =>
    apiRequest<unknown>(endpointTable.clientManifest, { auth: true }).then(readManifest),
  getClientVersion: () =>
    apiRequest<unknown>(endpointTable.clientVersion).then((answer) => ({ minecraft: textOf(fieldsOf(answer).minecraft) })),
  getServerStatus: (): Promise<ServerStatus> => apiRequest<unknown>(endpointTable.serverStatus).then(readServerStatus),
  getShop: (): Promise<ShopState> => apiRequest<unknown>(endpointTable.shop, { auth: true }).then(readShop),
  buyCosmetic: (cosmeticId: string): Promise<ShopState | null> =>
    apiRequest<unknown>(`${endpointTable.shop}/buy`, { method: 'POST', body: { cosmeticId }, auth: true }).then(
      madeChange(readShop),
    ),
  grantCoins: (nickname: string, amount: number) =>
    apiRequest<unknown>(endpointTable.adminCoins, {
      method: 'POST',
      body: { nickname, amount, note: 'выдал админ' },
      auth: true,
    }).then(madeChange(readCoinGrant)),
  listPendingDonations: (): Promise<{ donations: PendingDonation[] }> =>
    apiRequest<unknown>(endpointTable.adminDonations, { auth: true }).then(readDonations),
  assignDonation: (donationId: string, nickname: string, coins?: number | null) =>
    apiRequest<unknown>(`${endpointTable.adminDonations}/${enc(donationId)}/assign`, {
      method: 'POST',
      body: coins ? { nickname, coins } : { nickname },
      auth: true,
    }),
  getDonationAlertsStatus: (): Promise<DonationAlertsStatus> =>
    apiRequest<unknown>(endpointTable.adminDonationAlerts, { auth: true }).then(readDonationAlertsStatus),
  connectDonationAlerts: () =>
    apiRequest<unknown>(`${endpointTable.adminDonationAlerts}/connect`, {
      method: 'POST',
      body: {},
      auth: true,
    }).then((answer) => ({ url: textOf(fieldsOf(answer).url) })),
  pollDonationAlerts: (): Promise<DonationAlertsStatus> =>
    apiRequest<unknown>(`${endpointTable.adminDonationAlerts}/poll`, {
      method: 'POST',
      body: {},
      auth: true,
    }).then(readDonationAlertsStatus),
  listSkins: (): Promise<SkinLibrary> => apiRequest<unknown>(endpointTable.skinLibrary, { auth: true }).then(readSkinLibrary),
  applySkin: (skinId: string): Promise<SkinLibrary> =>
    apiRequest<unknown>(`${endpointTable.skinLibrary}/${enc(skinId)}/apply`, {
      method: 'POST',
      body: {},
      auth: true,
    }).then(readSkinLibrary),
  renameSkin: (skinId: string, name: string): Promise<SkinLibrary> =>
    apiRequest<unknown>(`${endpointTable.skinLibrary}/${enc(skinId)}`, {
      method: 'PATCH',
      body: { name },
      auth: true,
    }).then(readSkinLibrary),
  deleteSkin: (skinId: string): Promise<SkinLibrary> =>
    apiRequest<unknown>(`${endpointTable.skinLibrary}/${enc(skinId)}`, { method: 'DELETE', auth: true }).then(
      readSkinLibrary,
    ),
  uploadSkin: (bytes: Uint8Array, fileName: string, model: SkinModel) => {
    const formData = new FormData();
    formData.append('skin', new Blob([bytes.slice()], { type: 'image/png' }), fileName);
    return apiRequest<unknown>(`${endpointTable.skinUpload}?model=${model}`, {
      method: 'POST',
      formData,
      auth: true,
    });
  },
  createGameSession: () =>
    apiRequest<unknown>(endpointTable.gameSession, { method: 'POST', body: {}, auth: true }).then((answer) => ({
      token: textOf(fieldsOf(answer).token),
    })),
  getLaunchLock: (): Promise<LaunchLock> => apiRequest<unknown>(endpointTable.launchLock).then(readLaunchLock),
  setLaunchLock: (locked: boolean, message?: string | null): Promise<LaunchLock> =>
    apiRequest<unknown>(endpointTable.adminLaunchLock, {
      method: 'PUT',
      body: message === undefined || message === null ? { locked } : { locked, message },
      auth: true,
    }).then(readLaunchLock),
  listAllPlayers: (query?: string | null) => {
    const q = (query ?? '').trim();
    const path = q === '' ? endpointTable.adminPlayers : `${endpointTable.adminPlayers}?q=${enc(q)}`;
    return apiRequest<unknown>(path, { auth: true }).then(readPlayers);
  },
  listNews: (): Promise<{ items: NewsItem[] }> => apiRequest<unknown>(endpointTable.news).then(readNews),
  createNews: (fields: NewsFields) =>
    apiRequest<unknown>(endpointTable.news, { method: 'POST', body: fields, auth: true }),
  updateNews: (newsId: string, fields: NewsFields) =>
    apiRequest<unknown>(`${endpointTable.news}/${enc(newsId)}`, { method: 'PATCH', body: fields, auth: true }),
  deleteNews: (newsId: string) =>
    apiRequest<unknown>(`${endpointTable.news}/${enc(newsId)}`, { method: 'DELETE', auth: true }),
  listFriends: (): Promise<FriendsAnswer> => apiRequest<unknown>(endpointTable.friends, { auth: true }).then(readFriends),
  sendFriendRequest: (nickname: string) =>
    apiRequest<unknown>(endpointTable.friendRequests, { method: 'POST', body: { nickname }, auth: true }),
  respondFriendRequest: (requestId: string, accept: boolean) =>
    apiRequest<unknown>(`${endpointTable.friends}/${enc(requestId)}/respond`, {
      method: 'POST',
      body: { accept },
      auth: true,
    }),
  removeFriend: (friendId: string) =>
    apiRequest<unknown>(`${endpointTable.friends}/${enc(friendId)}`, { method: 'DELETE', auth: true }),
  heartbeat: (accent?: string | null, activity?: Activity | null, invisible?: boolean) => {
    const body: { accent?: string; activity?: Activity; invisible?: boolean } = {};
    if (accent) body.accent = accent;
    if (activity) body.activity = activity;
    if (invisible !== undefined) body.invisible = invisible;
    return apiRequest<unknown>(endpointTable.presenceHeartbeat, { method: 'POST', body, auth: true });
  },
  logout: async () => {
    try {
      const session = await loadStoredSession();
      if (session) {
        await apiRequest<unknown>(endpointTable.authLogout, {
          method: 'POST',
          body: { refreshToken: session.refreshToken },
        });
      }
    } finally {
      // A session that stays stored is the failure the caller must hear of first:
      // thrown here, it takes the place of the back end's.
      await clearStoredSession();
    }
  },
};
