// @ts-check
// The fake back end's community routes: the skin library, the shop and coins,
// donations, and the administrators' player list, password reset and launch lock.

import { randomUUID } from 'node:crypto';
import { HttpError } from './errors.mjs';
import { heardLately, lastSeenOf, userByNickname } from './state.mjs';

/**
 * @typedef {import('./state.mjs').FakeState} FakeState
 * @typedef {import('./state.mjs').FakeUser} FakeUser
 * @typedef {{ id: string, owner: string, name: string, model: 'classic' | 'slim', png: Buffer, at: number }} StoredSkin
 * @typedef {{ id: string, amount: number, currency: string, username: string, message: string, reason: string }} Donation
 * @typedef {{ configured: boolean, connected: boolean, lastError: string | null, lastPollAt: string | null, redirectUri: string }} DaStatus
 * @typedef {{ skins: StoredSkin[], coins: Map<string, number>, owned: Map<string, Set<string>>,
 *   donations: Donation[], donationAlerts: DaStatus, catalogue: { id: string, slot: string, price: number }[] }} Community
 */

/** Where the launcher fetches pictures from: the origin its test bundle was built with. */
export const publicOrigin = 'http://127.0.0.1:8080';
export const skinMaxBytes = 262_144;
export const savedSkinsMax = 24;
const skinNameMax = 32;
const pngSignature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

export const defaultCatalogue = [
  { id: 'beanie', slot: 'head', price: 0 },
  { id: 'pumpkin', slot: 'head', price: 50 },
  { id: 'cat_ears', slot: 'head', price: 80 },
  { id: 'wings', slot: 'back', price: 150 },
  { id: 'wings_black', slot: 'back', price: 150 },
  { id: 'ender_dragon', slot: 'pet', price: 300 },
];

/** @returns {Community} */
export function freshCommunity() {
  return {
    skins: [],
    coins: new Map(),
    owned: new Map(),
    donations: [],
    donationAlerts: {
      configured: true,
      connected: false,
      lastError: null,
      lastPollAt: null,
      redirectUri: `${publicOrigin}/api/donationalerts/callback`,
    },
    catalogue: defaultCatalogue.map((item) => ({ ...item })),
  };
}

/** The community part of a state, made on first use so a reset starts it afresh. @param {FakeState} state */
export function communityOf(state) {
  const s = /** @type {FakeState & { community?: Community }} */ (state);
  return (s.community ??= freshCommunity());
}

/**
 * Seeds coins by nickname, donations waiting for a player and the donation service's status.
 * @param {FakeState} state
 * @param {{ coins?: Record<string, number>, donations?: Donation[], donationAlerts?: Partial<DaStatus> }} seed
 */
export function seedCommunity(state, seed) {
  const c = communityOf(state);
  for (const [nickname, coins] of Object.entries(seed.coins ?? {})) {
    const user = userByNickname(state, nickname);
    if (user) c.coins.set(user.id, Number(coins));
  }
  if (Array.isArray(seed.donations)) c.donations.push(...seed.donations);
  if (seed.donationAlerts) Object.assign(c.donationAlerts, seed.donationAlerts);
}

/** @param {number} status @param {string} code @param {string} message */
const httpError = (status, code, message) => new HttpError(status, code, message);

/** @param {FakeState} state @param {FakeUser} user */
function libraryOf(state, user) {
  const own = communityOf(state).skins.filter((s) => s.owner === user.id);
  return {
    skins: own.map((s) => ({
      id: s.id,
      name: s.name,
      url: skinUrl(s.id),
      model: s.model,
      active: user.skinUrl === skinUrl(s.id),
    })),
  };
}

/** @param {string} id */
const skinUrl = (id) => `${publicOrigin}/skins/${id}.png`;

/** @param {FakeState} state @param {string} userId */
const coinsOf = (state, userId) => communityOf(state).coins.get(userId) ?? 0;

/** @param {FakeState} state @param {FakeUser} user */
function shopOf(state, user) {
  const c = communityOf(state);
  const owned = c.owned.get(user.id) ?? new Set();
  return {
    coins: coinsOf(state, user.id),
    nickname: user.nickname,
    donateUrl: 'https://www.donationalerts.com/r/zarvo',
    items: c.catalogue.map((item) => ({ ...item, owned: item.price === 0 || owned.has(item.id) })),
  };
}

/** @param {FakeUser} user @param {number} now */
function realPresence(user, now) {
  const online = heardLately(user, now);
  const seen = lastSeenOf(user, now);
  /** @type {Record<string, unknown>} */
  const out = {
    id: user.id,
    nickname: user.nickname,
    role: user.role ?? 'player',
    accountType: user.accountType,
    invisible: user.invisible,
    online,
    activity: online ? (user.activity ?? 'in_menu') : 'offline',
  };
  if (seen !== null) out.lastSeenAt = new Date(seen).toISOString();
  if (user.accent) out.accentColor = user.accent;
  return out;
}

/** @param {FakeState} state @param {string} nickname */
function playerNamed(state, nickname) {
  const user = userByNickname(state, nickname);
  if (!user) throw httpError(404, 'user_not_found', 'Игрок не найден.');
  return user;
}

/**
 * @typedef {import('./server.mjs').Context} Context
 * @type {[string, string, (ctx: Context) => unknown][]}
 */
export const communityRoutes = [
  ['POST', '/api/skin/upload', (ctx) => {
    const me = ctx.user();
    const file = ctx.req.form?.get('skin');
    if (!file || typeof file === 'string') throw httpError(400, 'no_file', 'Файл скина не получен.');
    const png = file.bytes;
    if (png.length > skinMaxBytes) throw httpError(413, 'too_large', 'Скин больше 256 КБ.');
    if (!png.subarray(0, 8).equals(pngSignature)) throw httpError(400, 'not_png', 'Это не PNG.');
    const model = ctx.req.query.model === 'slim' ? 'slim' : 'classic';
    const c = communityOf(ctx.state);
    const name = file.name.replace(/\.png$/i, '').slice(0, skinNameMax);
    const skin = { id: randomUUID(), owner: me.id, name, model, png, at: ctx.now };
    c.skins.push(/** @type {StoredSkin} */ (skin));
    me.skinUrl = skinUrl(skin.id);
    me.skinModel = model;
    // The library keeps the newest ones; the worn skin is never dropped.
    const own = c.skins.filter((s) => s.owner === me.id);
    for (const old of own.slice(0, Math.max(0, own.length - savedSkinsMax))) {
      c.skins.splice(c.skins.indexOf(old), 1);
    }
    return { __status: 201, ok: true };
  }],
  ['GET', '/api/skin/library', (ctx) => libraryOf(ctx.state, ctx.user())],
  ['POST', '/api/skin/library/([^/]+)/apply', (ctx) => {
    const me = ctx.user();
    const skin = communityOf(ctx.state).skins.find((s) => s.id === ctx.params[0] && s.owner === me.id);
    if (!skin) throw httpError(404, 'not_found', 'Скин не найден.');
    me.skinUrl = skinUrl(skin.id);
    me.skinModel = skin.model;
    return libraryOf(ctx.state, me);
  }],
  ['PATCH', '/api/skin/library/([^/]+)', (ctx) => {
    const me = ctx.user();
    const skin = communityOf(ctx.state).skins.find((s) => s.id === ctx.params[0] && s.owner === me.id);
    if (!skin) throw httpError(404, 'not_found', 'Скин не найден.');
    if (typeof ctx.body.name !== 'string') throw httpError(400, 'bad_request', 'Нужно имя скина.');
    skin.name = ctx.body.name.trim().slice(0, skinNameMax);
    return libraryOf(ctx.state, me);
  }],
  ['DELETE', '/api/skin/library/([^/]+)', (ctx) => {
    const me = ctx.user();
    const c = communityOf(ctx.state);
    const index = c.skins.findIndex((s) => s.id === ctx.params[0] && s.owner === me.id);
    if (index < 0) throw httpError(404, 'not_found', 'Скин не найден.');
    if (me.skinUrl === skinUrl(c.skins[index]?.id ?? '')) throw httpError(409, 'active', 'Надетый скин удалить нельзя.');
    c.skins.splice(index, 1);
    return libraryOf(ctx.state, me);
  }],
  ['GET', '/skins/([^/]+)\\.png', (ctx) => {
    const skin = communityOf(ctx.state).skins.find((s) => s.id === ctx.params[0]);
    if (!skin) throw httpError(404, 'not_found', 'Не найдено.');
    return { __raw: skin.png, __type: 'image/png' };
  }],

  ['GET', '/api/shop', (ctx) => shopOf(ctx.state, ctx.user())],
  ['POST', '/api/shop/buy', (ctx) => {
    const me = ctx.user();
    const c = communityOf(ctx.state);
    const item = c.catalogue.find((i) => i.id === ctx.body.cosmeticId);
    if (!item) throw httpError(404, 'not_found', 'Такой косметики нет.');
    const owned = c.owned.get(me.id) ?? new Set();
    if (item.price === 0 || owned.has(item.id)) throw httpError(409, 'owned', 'Уже куплено.');
    const coins = coinsOf(ctx.state, me.id);
    if (coins < item.price) {
      throw httpError(402, 'not_enough_coins', `Не хватает монеток: нужно ${item.price}, у вас ${coins}.`);
    }
    c.coins.set(me.id, coins - item.price);
    owned.add(item.id);
    c.owned.set(me.id, owned);
    return shopOf(ctx.state, me);
  }],
  ['POST', '/api/admin/coins', (ctx) => {
    ctx.admin();
    const user = playerNamed(ctx.state, String(ctx.body.nickname ?? ''));
    const amount = Number(ctx.body.amount);
    if (!Number.isInteger(amount) || amount === 0) throw httpError(400, 'bad_amount', 'Неверное количество.');
    const coins = coinsOf(ctx.state, user.id) + amount;
    if (coins < 0) throw httpError(400, 'not_enough_coins', `У ${user.nickname} только ${coinsOf(ctx.state, user.id)} монеток.`);
    communityOf(ctx.state).coins.set(user.id, coins);
    return { nickname: user.nickname, coins };
  }],
  ['GET', '/api/admin/donations', (ctx) => {
    ctx.admin();
    return { donations: communityOf(ctx.state).donations };
  }],
  ['POST', '/api/admin/donations/([^/]+)/assign', (ctx) => {
    ctx.admin();
    const c = communityOf(ctx.state);
    const index = c.donations.findIndex((d) => d.id === ctx.params[0]);
    const donation = c.donations[index];
    if (!donation) throw httpError(404, 'not_found', 'Донат не найден.');
    const user = playerNamed(ctx.state, String(ctx.body.nickname ?? ''));
    const given = ctx.body.coins;
    if (given === undefined && donation.currency !== 'RUB') {
      throw httpError(400, 'coins_required', 'Донат не в рублях — укажите количество монеток.');
    }
    const coins = given === undefined ? Math.floor(donation.amount) : Number(given);
    if (!Number.isInteger(coins) || coins <= 0) throw httpError(400, 'bad_amount', 'Неверное количество.');
    c.coins.set(user.id, coinsOf(ctx.state, user.id) + coins);
    c.donations.splice(index, 1);
    return null;
  }],
  ['GET', '/api/admin/donationalerts', (ctx) => {
    ctx.admin();
    return communityOf(ctx.state).donationAlerts;
  }],
  ['POST', '/api/admin/donationalerts/connect', (ctx) => {
    ctx.admin();
    const da = communityOf(ctx.state).donationAlerts;
    if (!da.configured) throw httpError(400, 'not_configured', 'DonationAlerts не настроен на бэкенде.');
    return { url: `https://www.donationalerts.com/oauth/authorize?client_id=zarvo&redirect_uri=${encodeURIComponent(da.redirectUri)}` };
  }],
  ['POST', '/api/admin/donationalerts/poll', (ctx) => {
    ctx.admin();
    const da = communityOf(ctx.state).donationAlerts;
    da.lastPollAt = new Date(ctx.now).toISOString();
    return da;
  }],

  ['GET', '/api/admin/players', (ctx) => {
    ctx.admin();
    const q = String(ctx.req.query.q ?? '').trim().toLowerCase();
    const all = [...ctx.state.users.values()];
    const players = all.filter((u) => q === '' || u.nickname.toLowerCase().includes(q)).map((u) => realPresence(u, ctx.now));
    return { players, total: all.length, online: all.map((u) => realPresence(u, ctx.now)).filter((p) => p.online).length };
  }],
  ['DELETE', '/api/admin/players/([^/]+)/password', (ctx) => {
    ctx.admin();
    const user = ctx.state.users.get(ctx.params[0] ?? '');
    if (!user) throw httpError(404, 'not_found', 'Игрок не найден.');
    if (user.accountType !== 'offline' || user.role === 'admin') {
      throw httpError(400, 'not_resettable', 'Пароль этого игрока сбросить нельзя.');
    }
    user.password = null;
    return null;
  }],
  ['PUT', '/api/admin/launch-lock', (ctx) => {
    ctx.admin();
    const { locked, message } = ctx.body;
    if (typeof locked !== 'boolean') throw httpError(400, 'bad_request', 'Нужно поле locked.');
    if (message !== undefined && (typeof message !== 'string' || message.length > 300)) {
      throw httpError(400, 'bad_request', 'Текст не длиннее 300 символов.');
    }
    ctx.state.launchLock = { locked, message: typeof message === 'string' ? message.trim() : ctx.state.launchLock.message };
    return ctx.state.launchLock;
  }],
];
