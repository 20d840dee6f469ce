// @ts-check
// A loopback stand-in for the community back end: node:http, in memory, with a
// log of every request and control routes under /__test/ for the tests.

import { createServer } from 'node:http';
import { randomUUID } from 'node:crypto';
import { communityRoutes, seedCommunity } from './community.mjs';
import { HttpError } from './errors.mjs';
import { loadState, saveState } from './persist.mjs';
import {
  addUser,
  freshState,
  issueTokens,
  orderedNews,
  presenceOf,
  publicUser,
  userByNickname,
} from './state.mjs';

/**
 * @typedef {import('./state.mjs').FakeState} FakeState
 * @typedef {import('./state.mjs').FakeUser} FakeUser
 * @typedef {{ name: string, type: string, bytes: Buffer }} FormFile
 * @typedef {object} LoggedRequest
 * @property {string} method
 * @property {string} path   the path without the query
 * @property {string} url    the path with the query
 * @property {Record<string, string>} query
 * @property {string | null} authorization
 * @property {string | null} contentType
 * @property {unknown} body  parsed JSON, else the text, else null
 * @property {Map<string, string | FormFile> | null} form  the parts of a multipart body
 * @property {Buffer} raw
 * @property {number} status
 */

export { HttpError };

const nicknamePattern = /^[A-Za-z0-9_]{3,16}$/;
const unauthorized = () => new HttpError(401, 'unauthorized', 'Требуется вход.');
const forbidden = () => new HttpError(403, 'forbidden', 'Недостаточно прав.');
const notFound = () => new HttpError(404, 'not_found', 'Не найдено.');
/** @param {string} message */
const badRequest = (message) => new HttpError(400, 'bad_request', message);

/**
 * @typedef {object} Context
 * @property {FakeState} state
 * @property {LoggedRequest} req
 * @property {Record<string, any>} body
 * @property {string[]} params
 * @property {() => FakeUser} user  the signed-in user, or a 401
 * @property {() => FakeUser} admin the signed-in administrator, or a 403
 * @property {number} now
 *
 * @typedef {(ctx: Context) => unknown} Handler
 * @typedef {{ method: string, pattern: RegExp, handler: Handler }} Route
 */

/** @param {Context} ctx @param {FakeUser} user @param {boolean} created */
function loginAnswer(ctx, user, created = false) {
  return { __status: created ? 201 : 200, tokens: issueTokens(ctx.state, user.id, ctx.now), user: publicUser(user) };
}

/** @param {Context} ctx */
function friendsOf(ctx) {
  const me = ctx.user();
  /** @param {string} id @param {string} other */
  const rec = (id, other) => ({ id, user: presenceOf(/** @type {FakeUser} */ (ctx.state.users.get(other)), ctx.now) });
  /** @type {{ friends: unknown[], incoming: unknown[], outgoing: unknown[] }} */
  const out = { friends: [], incoming: [], outgoing: [] };
  for (const f of ctx.state.friendships) {
    if (f.from !== me.id && f.to !== me.id) continue;
    const other = f.from === me.id ? f.to : f.from;
    if (f.accepted) out.friends.push(rec(f.id, other));
    else if (f.to === me.id) out.incoming.push(rec(f.id, other));
    else out.outgoing.push(rec(f.id, other));
  }
  return out;
}

/** @param {Context} ctx */
function newsFields(ctx, partial = false) {
  const b = ctx.body;
  /** @type {Record<string, unknown>} */
  const out = {};
  for (const key of ['title', 'body']) {
    if (b[key] === undefined && partial) continue;
    if (typeof b[key] !== 'string' || b[key].trim() === '') throw badRequest('Заполните заголовок и текст новости.');
    out[key] = b[key];
  }
  if (b.imageUrl !== undefined || !partial) out.imageUrl = typeof b.imageUrl === 'string' ? b.imageUrl : null;
  if (b.pinned !== undefined || !partial) out.pinned = b.pinned === true;
  return out;
}

/** @type {[string, string, Handler][]} */
const routeTable = [
  ['POST', '/api/auth/offline', (ctx) => {
    const { nickname, password, create } = ctx.body;
    if (typeof nickname !== 'string' || !nicknamePattern.test(nickname)) {
      throw new HttpError(400, 'invalid_nickname', 'Недопустимый ник.');
    }
    const existing = userByNickname(ctx.state, nickname);
    if (create === true) {
      if (existing) throw new HttpError(409, 'nickname_taken', 'Этот ник уже занят.');
      if (typeof password !== 'string' || password.length < 6) throw badRequest('Минимум 6 символов.');
      return loginAnswer(ctx, addUser(ctx.state, { nickname, password }), true);
    }
    if (!existing || existing.accountType !== 'offline') {
      throw new HttpError(401, 'invalid_credentials', 'Неверный ник или пароль.');
    }
    if (existing.password && existing.password !== password) {
      throw new HttpError(401, 'invalid_credentials', 'Неверный ник или пароль.');
    }
    if (typeof ctx.body.accent === 'string') existing.accent = ctx.body.accent;
    return loginAnswer(ctx, existing);
  }],
  ['POST', '/api/auth/microsoft', (ctx) => {
    const token = ctx.body.minecraftAccessToken;
    const user = [...ctx.state.users.values()].find((u) => u.minecraftAccessToken !== null && u.minecraftAccessToken === token);
    if (!user) throw new HttpError(401, 'invalid_token', 'Не удалось проверить лицензию.');
    return loginAnswer(ctx, user);
  }],
  ['POST', '/api/auth/admin', (ctx) => {
    const user = userByNickname(ctx.state, String(ctx.body.nickname ?? ''));
    if (!user || user.password !== ctx.body.password) throw new HttpError(401, 'invalid_credentials', 'Неверный ник или пароль.');
    if (user.role !== 'admin') throw forbidden();
    return loginAnswer(ctx, user);
  }],
  ['POST', '/api/auth/refresh', (ctx) => {
    const token = ctx.body.refreshToken;
    const userId = typeof token === 'string' ? ctx.state.refreshTokens.get(token) : undefined;
    if (!userId) throw new HttpError(401, 'invalid_refresh', 'Сессия истекла.');
    ctx.state.refreshTokens.delete(token);
    return issueTokens(ctx.state, userId, ctx.now);
  }],
  ['POST', '/api/auth/logout', (ctx) => {
    if (typeof ctx.body.refreshToken === 'string') ctx.state.refreshTokens.delete(ctx.body.refreshToken);
    return null;
  }],
  ['POST', '/api/auth/password', (ctx) => {
    const user = ctx.user();
    const { currentPassword, newPassword } = ctx.body;
    if (user.password && currentPassword !== user.password) throw new HttpError(400, 'wrong_password', 'Неверный текущий пароль.');
    if (typeof newPassword !== 'string' || newPassword.length < 6) throw badRequest('Минимум 6 символов.');
    user.password = newPassword;
    return { user: publicUser(user) };
  }],
  ['GET', '/api/user/profile', (ctx) => publicUser(ctx.user())],
  ['GET', '/api/client/manifest', (ctx) => {
    ctx.user();
    return ctx.state.manifest;
  }],
  ['GET', '/api/client/version', (ctx) => ({
    minecraft: /** @type {any} */ (ctx.state.manifest)?.modpack?.minecraft ?? '',
  })],
  // The update server lives on the back end's origin; this one never has a newer release.
  ['GET', '/launcher/updates/([^/]+)/latest\\.json', () => null],
  ['GET', '/api/server/status', (ctx) => ctx.state.serverStatus],
  ['GET', '/api/launch-lock', (ctx) => ctx.state.launchLock],
  ['POST', '/api/game/session', (ctx) => {
    ctx.user();
    return { token: `gs-${randomUUID()}` };
  }],

  ['GET', '/api/friends', (ctx) => friendsOf(ctx)],
  ['POST', '/api/friends/requests', (ctx) => {
    const me = ctx.user();
    const other = userByNickname(ctx.state, String(ctx.body.nickname ?? ''));
    if (!other) throw new HttpError(404, 'user_not_found', 'Игрок не найден.');
    if (other.id === me.id) throw badRequest('Нельзя добавить в друзья себя.');
    const existing = ctx.state.friendships.find(
      (f) => (f.from === me.id && f.to === other.id) || (f.from === other.id && f.to === me.id),
    );
    if (existing && (existing.accepted || existing.from === me.id)) {
      throw new HttpError(409, 'already_requested', 'Заявка уже отправлена или вы уже друзья.');
    }
    if (existing) {
      existing.accepted = true;
      return { id: existing.id };
    }
    const id = randomUUID();
    ctx.state.friendships.push({ id, from: me.id, to: other.id, accepted: false });
    return { __status: 201, id };
  }],
  ['POST', '/api/friends/([^/]+)/respond', (ctx) => {
    const me = ctx.user();
    const index = ctx.state.friendships.findIndex((f) => f.id === ctx.params[0] && f.to === me.id && !f.accepted);
    if (index < 0) throw notFound();
    if (ctx.body.accept === true) /** @type {any} */ (ctx.state.friendships[index]).accepted = true;
    else ctx.state.friendships.splice(index, 1);
    return null;
  }],
  ['DELETE', '/api/friends/([^/]+)', (ctx) => {
    const me = ctx.user();
    const index = ctx.state.friendships.findIndex(
      (f) => f.id === ctx.params[0] && (f.from === me.id || (f.to === me.id && f.accepted)),
    );
    if (index < 0) throw notFound();
    ctx.state.friendships.splice(index, 1);
    return null;
  }],
  ['POST', '/api/presence/heartbeat', (ctx) => {
    const me = ctx.user();
    const { accent, activity, invisible } = ctx.body;
    if (typeof accent === 'string') me.accent = accent;
    if (typeof activity === 'string') me.activity = activity;
    if (typeof invisible === 'boolean') me.invisible = invisible;
    me.lastHeartbeatAt = ctx.now;
    return null;
  }],

  ['GET', '/api/news', (ctx) => ({ items: orderedNews(ctx.state.news) })],
  ['POST', '/api/news', (ctx) => {
    const admin = ctx.admin();
    const at = new Date(ctx.now).toISOString();
    const item = /** @type {import('./state.mjs').NewsItem} */ ({
      id: randomUUID(), ...newsFields(ctx), createdAt: at, updatedAt: at, author: admin.nickname,
    });
    ctx.state.news.push(item);
    return { __status: 201, id: item.id };
  }],
  ['PATCH', '/api/news/([^/]+)', (ctx) => {
    ctx.admin();
    const item = ctx.state.news.find((n) => n.id === ctx.params[0]);
    if (!item) throw notFound();
    Object.assign(item, newsFields(ctx, true), { updatedAt: new Date(ctx.now).toISOString() });
    return null;
  }],
  ['DELETE', '/api/news/([^/]+)', (ctx) => {
    ctx.admin();
    const index = ctx.state.news.findIndex((n) => n.id === ctx.params[0]);
    if (index < 0) throw notFound();
    ctx.state.news.splice(index, 1);
    return null;
  }],
  ...communityRoutes,
];

/** @type {Route[]} */
const routes = routeTable.map(([method, path, handler]) => ({ method, pattern: new RegExp(`^${path}$`), handler }));

/**
 * Reads a multipart body the way a server framework would (the platform's own parser).
 * @param {Buffer} raw @param {string | null} contentType
 * @returns {Promise<Map<string, string | FormFile> | null>}
 */
async function parseForm(raw, contentType) {
  if (!contentType || !contentType.startsWith('multipart/form-data')) return null;
  /** @type {Map<string, string | FormFile>} */
  const parts = new Map();
  try {
    const form = await new Request('http://127.0.0.1/', { method: 'POST', headers: { 'content-type': contentType }, body: new Uint8Array(raw) }).formData();
    for (const [name, value] of form.entries()) {
      parts.set(name, typeof value === 'string' ? value : { name: value.name, type: value.type, bytes: Buffer.from(await value.arrayBuffer()) });
    }
  } catch {
    // A body that does not parse has no parts.
  }
  return parts;
}

/** @param {Buffer} raw @param {string | null} contentType */
function parseBody(raw, contentType) {
  if (raw.length === 0) return null;
  const text = raw.toString('utf8');
  if (contentType && contentType.startsWith('multipart/')) return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

const corsHeaders = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Headers': 'Authorization, Content-Type',
  'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
};

/**
 * @typedef {object} FakeBackend
 * @property {string} origin
 * @property {number} port
 * @property {FakeState} state
 * @property {LoggedRequest[]} log
 * @property {() => void} reset
 * @property {(seed: Partial<FakeUser> & { nickname: string }) => FakeUser} addUser
 * @property {(userId: string) => { accessToken: string, refreshToken: string, expiresIn: number }} issueTokens
 * @property {() => void} expireAccessTokens
 * @property {(method: string, path: string, fault: { status?: number, body?: unknown, drop?: boolean, times?: number }) => void} fault
 * @property {(method?: string, path?: string) => LoggedRequest[]} requests
 * @property {(path: string, png: Uint8Array) => void} putImage  serves a PNG at that path (skins)
 * @property {() => Promise<void>} close
 */

/**
 * `statePath`: a file that keeps the state across runs (read at start, written
 * after every request that may change it); without it the state lives in memory only.
 * @param {{ port?: number, host?: string, now?: () => number, statePath?: string }} [options]
 * @returns {Promise<FakeBackend>}
 */
export async function startFakeBackend(options = {}) {
  const now = options.now ?? Date.now;
  const statePath = options.statePath;
  let state = statePath ? loadState(statePath) : freshState();
  /** @type {LoggedRequest[]} */
  const log = [];
  /** @type {Map<string, Uint8Array>} PNG images by path, loaded by the page as images (skins) */
  const images = new Map();
  /**
   * Files the native side downloads (the client's files, update packages), by path.
   * `delayMs`: the wait before the answer starts (else the common delay); `cutAfter`:
   * only that many bytes are sent, then after `holdMs` the connection drops.
   * @type {Map<string, { bytes: Buffer, delayMs: number | null, cutAfter: number | null, holdMs: number }>}
   */
  const downloads = new Map();
  // Each download waits this long first, so a player can watch the progress.
  let downloadDelayMs = 0;

  const api = {
    reset() {
      state = freshState();
      log.length = 0;
      images.clear();
      downloads.clear();
      downloadDelayMs = 0;
    },
    /** @param {string} path @param {Uint8Array} png */
    putImage: (path, png) => void images.set(path, png),
    /** @param {Partial<FakeUser> & { nickname: string }} seed */
    addUser: (seed) => addUser(state, seed),
    /** @param {string} userId */
    issueTokens: (userId) => issueTokens(state, userId, now()),
    expireAccessTokens() {
      for (const token of state.accessTokens.values()) token.expiresAt = 0;
    },
    /** @param {string} method @param {string} path @param {{ status?: number, body?: unknown, drop?: boolean, times?: number }} f */
    fault(method, path, f) {
      const key = `${method.toUpperCase()} ${path}`;
      const list = state.faults.get(key) ?? [];
      list.push({ status: f.status ?? 500, body: f.body, drop: f.drop === true, times: f.times ?? 1 });
      state.faults.set(key, list);
    },
    /** @param {string} [method] @param {string} [path] */
    requests: (method, path) =>
      log.filter((r) => !r.path.startsWith('/__test/') && (!method || r.method === method) && (!path || r.path === path)),
  };

  /** @param {LoggedRequest} req @param {Record<string, any>} body */
  function control(req, body) {
    switch (req.path) {
      case '/__test/reset':
        api.reset();
        return null;
      case '/__test/seed': {
        const users = Array.isArray(body.users) ? body.users.map((u) => publicUser(api.addUser(u))) : [];
        if (body.manifest !== undefined) state.manifest = body.manifest;
        if (Array.isArray(body.news)) state.news.push(...body.news);
        if (body.launchLock) state.launchLock = body.launchLock;
        if (body.serverStatus) state.serverStatus = body.serverStatus;
        // {"/files/mods/a.jar": "<base64>"} served whole, GET only, or
        // {"/pkg.tar.gz": {"base64": "...", "delayMs": 4000, "cutAfter": 1024, "holdMs": 1500}} broken off.
        if (body.downloads && typeof body.downloads === 'object') {
          for (const [path, entry] of Object.entries(body.downloads)) {
            const e = typeof entry === 'string' ? { base64: entry } : entry;
            downloads.set(path, {
              bytes: Buffer.from(String(e.base64 ?? ''), 'base64'),
              delayMs: typeof e.delayMs === 'number' ? e.delayMs : null,
              cutAfter: typeof e.cutAfter === 'number' ? e.cutAfter : null,
              holdMs: Number(e.holdMs ?? 0),
            });
          }
        }
        if (body.downloadDelayMs !== undefined) downloadDelayMs = Number(body.downloadDelayMs) || 0;
        seedCommunity(state, body);
        return { users };
      }
      case '/__test/token-lifetime':
        state.tokenLifetimeMs = Number(body.ms ?? 0);
        if (body.expireNow === true) api.expireAccessTokens();
        return null;
      case '/__test/fault':
        api.fault(String(body.method ?? 'GET'), String(body.path ?? '/'), body);
        return null;
      case '/__test/users':
        return { nicknames: [...state.users.values()].map((u) => u.nickname) };
      case '/__test/log':
        return api.requests().map(({ raw, ...rest }) => ({ ...rest, raw: raw.toString('base64') }));
      default:
        throw notFound();
    }
  }

  /** @param {LoggedRequest} req */
  function signedIn(req) {
    const match = /^Bearer (.+)$/.exec(req.authorization ?? '');
    const token = match ? state.accessTokens.get(match[1] ?? '') : undefined;
    if (!token || token.expiresAt <= now()) throw unauthorized();
    const user = state.users.get(token.userId);
    if (!user) throw unauthorized();
    return user;
  }

  /** @param {LoggedRequest} req */
  function answer(req) {
    const body = req.body && typeof req.body === 'object' ? /** @type {Record<string, any>} */ (req.body) : {};
    if (req.path.startsWith('/__test/')) return control(req, body);
    for (const route of routes) {
      if (route.method !== req.method) continue;
      const m = route.pattern.exec(req.path);
      if (!m) continue;
      /** @type {Context} */
      const ctx = {
        state,
        req,
        body,
        params: m.slice(1).map((p) => decodeURIComponent(p)),
        now: now(),
        user: () => signedIn(req),
        admin: () => {
          const user = signedIn(req);
          if (user.role !== 'admin') throw forbidden();
          return user;
        },
      };
      return route.handler(ctx);
    }
    throw notFound();
  }

  const server = createServer((incoming, res) => {
    /** @type {Buffer[]} */
    const chunks = [];
    incoming.on('data', (c) => chunks.push(c));
    incoming.on('end', async () => {
      const url = new URL(incoming.url ?? '/', 'http://127.0.0.1');
      const raw = Buffer.concat(chunks);
      const contentType = incoming.headers['content-type'] ?? null;
      /** @type {LoggedRequest} */
      const req = {
        method: incoming.method ?? 'GET',
        path: url.pathname,
        url: url.pathname + url.search,
        query: Object.fromEntries(url.searchParams),
        authorization: incoming.headers.authorization ?? null,
        contentType,
        body: parseBody(raw, contentType),
        form: await parseForm(raw, contentType),
        raw,
        status: 0,
      };
      if (req.method === 'OPTIONS') {
        res.writeHead(204, corsHeaders).end();
        return;
      }
      log.push(req);
      if (statePath && req.method !== 'GET' && req.path !== '/__test/log') {
        res.once('finish', () => {
          try {
            saveState(statePath, state);
          } catch (error) {
            console.error(`fake back end: could not save its state to ${statePath}: ${error}`);
          }
        });
      }

      // Images the page draws on a canvas: readable across origins, as the real storage serves them.
      const image = req.method === 'GET' ? images.get(req.path) : undefined;
      if (image) {
        req.status = 200;
        res.writeHead(200, { ...corsHeaders, 'Content-Type': 'image/png' }).end(image);
        return;
      }

      const download = req.method === 'GET' ? downloads.get(req.path) : undefined;
      if (download) {
        req.status = 200;
        const { bytes, cutAfter, holdMs } = download;
        const delay = download.delayMs ?? downloadDelayMs;
        const send = () => {
          res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length });
          if (cutAfter === null) {
            res.end(bytes);
            return;
          }
          res.write(bytes.subarray(0, cutAfter));
          setTimeout(() => res.socket?.destroy(), holdMs);
        };
        if (delay > 0) setTimeout(send, delay);
        else send();
        return;
      }

      const faults = state.faults.get(`${req.method} ${req.path}`);
      const fault = faults?.[0];
      if (fault && faults) {
        if (--fault.times <= 0) faults.shift();
        if (fault.drop) {
          req.status = -1;
          res.socket?.destroy();
          return;
        }
        req.status = fault.status;
        if (fault.status === 204) {
          res.writeHead(204, corsHeaders).end();
          return;
        }
        const text = typeof fault.body === 'string' ? fault.body : JSON.stringify(fault.body ?? { error: { code: 'fault', message: `Fault ${fault.status}` } });
        const type = typeof fault.body === 'string' ? 'text/html; charset=utf-8' : 'application/json';
        res.writeHead(fault.status, { ...corsHeaders, 'Content-Type': type }).end(text);
        return;
      }

      let status = 200;
      /** @type {unknown} */
      let out;
      try {
        out = answer(req);
        if (out && typeof out === 'object' && '__raw' in out) {
          const { __raw, __type } = /** @type {{ __raw: Buffer, __type: string }} */ (out);
          req.status = 200;
          res.writeHead(200, { ...corsHeaders, 'Content-Type': __type, 'Cache-Control': 'no-store' }).end(__raw);
          return;
        }
        if (out && typeof out === 'object' && '__status' in out) {
          const { __status, ...rest } = /** @type {Record<string, unknown>} */ (out);
          status = Number(__status);
          out = rest;
        }
        if (out === null || out === undefined) status = 204;
      } catch (error) {
        if (!(error instanceof HttpError)) throw error;
        status = error.status;
        out = { error: { code: error.code, message: error.message } };
      }
      req.status = status;
      if (status === 204) res.writeHead(204, corsHeaders).end();
      else res.writeHead(status, { ...corsHeaders, 'Content-Type': 'application/json' }).end(JSON.stringify(out));
    });
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 0, options.host ?? '127.0.0.1', () => resolve(undefined));
  });
  const address = /** @type {import('node:net').AddressInfo} */ (server.address());
  const host = options.host ?? '127.0.0.1';

  return {
    origin: `http://${host}:${address.port}`,
    port: address.port,
    get state() {
      return state;
    },
    log,
    ...api,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
