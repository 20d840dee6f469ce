// @ts-check
// The fake community back end's memory: accounts, tokens, friendships, news and
// the few fixed answers. Everything lives in one object that a reset replaces.

import { randomUUID } from 'node:crypto';

/**
 * @typedef {object} FakeUser
 * @property {string} id
 * @property {string} nickname
 * @property {'offline' | 'microsoft'} accountType
 * @property {string | null} password
 * @property {string | undefined} role
 * @property {string} offlineUuid
 * @property {string | null} skinUrl
 * @property {'classic' | 'slim'} skinModel
 * @property {string | null} minecraftAccessToken
 * @property {boolean} invisible
 * @property {string | null} accent
 * @property {string | null} activity
 * @property {number | null} lastHeartbeatAt
 * @property {boolean} [alwaysPresent] a demo account that counts as online while the back end runs
 *
 * @typedef {{ id: string, from: string, to: string, accepted: boolean }} Friendship
 * @typedef {{ id: string, title: string, body: string, imageUrl: string | null, pinned: boolean,
 *   createdAt: string, updatedAt: string, author?: string }} NewsItem
 * @typedef {{ status: number, body?: unknown, drop?: boolean, times: number }} Fault
 */

/** A heartbeat keeps a player online this long. */
export const presenceWindowMs = 90_000;

export function defaultManifest() {
  return {
    schemaVersion: 1,
    modpack: {
      id: 'zarvo',
      name: 'Zarvo',
      version: '1.0.0',
      minecraft: '26.2',
      loader: { type: 'fabric', version: '0.17.2' },
      server: { host: 'play.zarvo.test', port: 25565, name: 'Zarvo' },
    },
    files: [],
    managedPaths: ['mods', 'config'],
    generatedAt: '2026-01-01T00:00:00Z',
  };
}

export function freshState() {
  return {
    /** @type {Map<string, FakeUser>} */
    users: new Map(),
    /** @type {Map<string, { userId: string, expiresAt: number }>} */
    accessTokens: new Map(),
    /** @type {Map<string, string>} refresh token → user id */
    refreshTokens: new Map(),
    tokenLifetimeMs: 3_600_000,
    /** @type {Friendship[]} */
    friendships: [],
    /** @type {NewsItem[]} */
    news: [],
    /** @type {unknown} */
    manifest: defaultManifest(),
    serverStatus: { online: true, players: { online: 3, max: 100 }, motd: 'Zarvo', latencyMs: 42 },
    launchLock: { locked: false, message: '' },
    /** @type {Map<string, Fault[]>} "METHOD /path" → faults for the next requests */
    faults: new Map(),
  };
}

/** @typedef {ReturnType<typeof freshState>} FakeState */

/**
 * @param {FakeState} state
 * @param {Partial<FakeUser> & { nickname: string }} seed
 * @returns {FakeUser}
 */
export function addUser(state, seed) {
  /** @type {FakeUser} */
  const user = {
    id: seed.id ?? randomUUID(),
    nickname: seed.nickname,
    accountType: seed.accountType ?? 'offline',
    password: seed.password === undefined ? 'secret1' : seed.password,
    role: seed.role,
    offlineUuid: seed.offlineUuid ?? randomUUID().replaceAll('-', ''),
    skinUrl: seed.skinUrl ?? null,
    skinModel: seed.skinModel ?? 'classic',
    minecraftAccessToken: seed.minecraftAccessToken ?? null,
    invisible: seed.invisible ?? false,
    accent: seed.accent ?? null,
    activity: seed.activity ?? null,
    lastHeartbeatAt: seed.lastHeartbeatAt ?? null,
  };
  if (seed.alwaysPresent) user.alwaysPresent = true;
  state.users.set(user.id, user);
  return user;
}

/** @param {FakeState} state @param {string} nickname */
export function userByNickname(state, nickname) {
  const key = nickname.toLowerCase();
  return [...state.users.values()].find((u) => u.nickname.toLowerCase() === key);
}

/** The record the launcher receives about its own account. @param {FakeUser} user */
export function publicUser(user) {
  /** @type {Record<string, unknown>} */
  const out = {
    id: user.id,
    nickname: user.nickname,
    accountType: user.accountType,
    offlineUuid: user.offlineUuid,
    skinUrl: user.skinUrl,
    skinModel: user.skinModel,
  };
  if (user.accountType === 'offline') out.hasPassword = user.password !== null && user.password !== '';
  if (user.role) out.role = user.role;
  return out;
}

/** @param {FakeState} state @param {string} userId */
export function issueTokens(state, userId, now = Date.now()) {
  const accessToken = `at-${randomUUID()}`;
  const refreshToken = `rt-${randomUUID()}`;
  state.accessTokens.set(accessToken, { userId, expiresAt: now + state.tokenLifetimeMs });
  state.refreshTokens.set(refreshToken, userId);
  return { accessToken, refreshToken, expiresIn: Math.max(1, Math.round(state.tokenLifetimeMs / 1000)) };
}

/**
 * When the player was last heard of: a demo account that stays present was just now.
 * @param {FakeUser} user @param {number} now @returns {number | null}
 */
export function lastSeenOf(user, now) {
  return user.alwaysPresent ? now : user.lastHeartbeatAt;
}

/** Whether a heartbeat still keeps the player online. @param {FakeUser} user @param {number} now */
export function heardLately(user, now) {
  const seen = lastSeenOf(user, now);
  return seen !== null && now - seen <= presenceWindowMs;
}

/** How a player looks to a friend: invisible players are offline. @param {FakeUser} user @param {number} now */
export function presenceOf(user, now) {
  const fresh = heardLately(user, now);
  const seen = lastSeenOf(user, now);
  /** @type {Record<string, unknown>} */
  const out = { nickname: user.nickname, accountType: user.accountType, online: fresh && !user.invisible };
  if (out.online && user.activity) out.activity = user.activity;
  if (!user.invisible && seen !== null) out.lastSeenAt = new Date(seen).toISOString();
  return out;
}

/** News as the launcher lists it: pinned first, then newest first. @param {NewsItem[]} items */
export function orderedNews(items) {
  return [...items].sort((a, b) => Number(b.pinned) - Number(a.pinned) || b.createdAt.localeCompare(a.createdAt));
}
