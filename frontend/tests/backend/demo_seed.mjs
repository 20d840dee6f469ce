// @ts-check
// Fills a running fake back end with the demo accounts, friends, news, coins,
// a bought hat, Steve's skins and the client manifest that
// `scripts/run.sh --standin` shows:
//   node demo_seed.mjs http://127.0.0.1:8080
// A back end that already has accounts (a stand-in session's saved state) is
// left as it is, so what the players did survives a restart of the session.
// The accounts are listed in the README; keep the two in step.

import { readFile } from 'node:fs/promises';

import { defaultManifest } from './state.mjs';

const origin = (process.argv[2] ?? 'http://127.0.0.1:8080').replace(/\/+$/, '');

/** @param {string} path @param {unknown} body @param {string} [token] */
async function post(path, body, token) {
  const headers = { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) };
  const response = await fetch(origin + path, { method: 'POST', headers, body: JSON.stringify(body) });
  const text = await response.text();
  if (!response.ok) throw new Error(`demo seed: POST ${path} answered ${response.status}: ${text}`);
  return text ? JSON.parse(text) : null;
}

/**
 * Uploads a skin the way the launcher does: the file's name becomes the skin's
 * name, and the last one uploaded is the one worn.
 * @param {string} file a PNG next to this script @param {string} name @param {string} token
 */
async function uploadSkin(file, name, token) {
  const png = await readFile(new URL(file, import.meta.url));
  const form = new FormData();
  form.append('skin', new Blob([png], { type: 'image/png' }), `${name}.png`);
  const response = await fetch(`${origin}/api/skin/upload?model=classic`, {
    method: 'POST',
    headers: { authorization: `Bearer ${token}` },
    body: form,
  });
  if (!response.ok) throw new Error(`demo seed: uploading ${file} answered ${response.status}: ${await response.text()}`);
}

/** @param {string} path */
async function get(path) {
  const response = await fetch(origin + path);
  if (!response.ok) throw new Error(`demo seed: GET ${path} answered ${response.status}: ${await response.text()}`);
  return response.json();
}

/** @param {string} nickname @param {string} password */
async function signIn(nickname, password) {
  const answer = await post('/api/auth/offline', { nickname, password });
  return /** @type {string} */ (answer.tokens.accessToken);
}

const now = Date.now();
const daysAgo = (/** @type {number} */ n) => new Date(now - n * 86_400_000).toISOString();

const demoAccounts = [
  { nickname: 'Steve', password: 'zarvo123', note: 'a player with friends, coins, a bought hat and two skins' },
  { nickname: 'Alex', password: null, note: 'a player without a password (the launcher asks to set one)' },
  { nickname: 'ZarvoAdmin', password: 'admin123', role: 'admin', note: 'an administrator' },
  { nickname: 'Notch_fan', password: 'zarvo123', note: 'sends Steve a friend request' },
];

const { nicknames } = /** @type {{ nicknames: string[] }} */ (await get('/__test/users'));
if (nicknames.length > 0) {
  console.log(`demo seed: ${origin} keeps its ${nicknames.length} accounts (${nicknames.join(', ')})`);
  process.exit(0);
}

// The game the stand-in serves (zl-standin's demo version, with its Fabric),
// to be joined on this machine.
const manifest = defaultManifest();
manifest.modpack.server.host = '127.0.0.1';

await post('/__test/seed', {
  manifest,
  users: [
    { nickname: 'Steve', password: 'zarvo123' },
    { nickname: 'Alex', password: null, skinModel: 'slim', alwaysPresent: true, activity: 'В лобби' },
    { nickname: 'ZarvoAdmin', password: 'admin123', role: 'admin', alwaysPresent: true },
    { nickname: 'Notch_fan', password: 'zarvo123' },
  ],
  news: [
    { id: 'demo-welcome', title: 'Добро пожаловать на Zarvo', body: 'Сервер открыт: заходите, стройте, дружите.',
      imageUrl: null, pinned: true, createdAt: daysAgo(10), updatedAt: daysAgo(10), author: 'ZarvoAdmin' },
    { id: 'demo-update', title: 'Обновление 1.0.28', body: 'Новые моды, исправления и быстрый запуск.',
      imageUrl: null, pinned: false, createdAt: daysAgo(2), updatedAt: daysAgo(2), author: 'ZarvoAdmin' },
    { id: 'demo-event', title: 'Хэллоуинский ивент', body: 'Тыквы, призраки и награды до конца месяца.',
      imageUrl: null, pinned: false, createdAt: daysAgo(1), updatedAt: daysAgo(1), author: 'ZarvoAdmin' },
  ],
  coins: { Steve: 420, Alex: 60 },
});

// Friendships go through the back end's own routes: Steve and Alex are friends
// (Alex has no password, so an empty one signs in), ZarvoAdmin too, and
// Notch_fan's request waits for Steve.
const steve = await signIn('Steve', 'zarvo123');
const alex = await signIn('Alex', '');
const admin = await signIn('ZarvoAdmin', 'admin123');
const fan = await signIn('Notch_fan', 'zarvo123');
await post('/api/friends/requests', { nickname: 'Alex' }, steve);
await post('/api/friends/requests', { nickname: 'Steve' }, alex);
await post('/api/friends/requests', { nickname: 'ZarvoAdmin' }, steve);
await post('/api/friends/requests', { nickname: 'Steve' }, admin);
await post('/api/friends/requests', { nickname: 'Steve' }, fan);

// Steve has bought the pumpkin (370 coins left) and keeps two skins, wearing the classic one.
await post('/api/shop/buy', { cosmeticId: 'pumpkin' }, steve);
await uploadSkin('demo_skin_summer.png', 'Лето', steve);
await uploadSkin('demo_skin_classic.png', 'Классика', steve);
console.log(`demo seed: ${demoAccounts.map((a) => a.nickname).join(', ')} on ${origin}`);
