// The page against a back end that answers nonsense: one hostile answer per
// row, then every section opened through the rail. The rail and each section
// stay, and nothing throws.
import { join } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { FakeUser } from '../backend/state.mjs';
import { communityOf } from '../backend/community.mjs';
import { FakeNative } from '../fake/native';
import { type Problems, goToScreen, launcherStage, screenshotDir } from './stage';

const huge = 'Ж'.repeat(20_000);
const notADate = 'вчера вечером';
const tooBig = 2 ** 64 - 1;

type Route = 'profile' | 'friends' | 'presence' | 'news' | 'shop' | 'coins' | 'skins' | 'server status' | 'launch lock' | 'players';

interface Row {
  route: Route;
  kind: string;
  path: string;
  /** The answer's body; a text is sent as it is (so "null" arrives as JSON null). */
  body: unknown;
  admin?: boolean;
}

const rows: Row[] = [
  {
    route: 'profile',
    kind: 'wrong types and unknown kinds',
    path: '/api/user/profile',
    body: { id: 7, nickname: 12345, accountType: 'alien', role: ['admin'], hasPassword: 'no', skinUrl: 42, skinModel: 'huge' },
  },
  { route: 'profile', kind: 'a 20,000-character nickname', path: '/api/user/profile', body: { id: 'u1', nickname: huge, accountType: 'offline' } },
  { route: 'friends', kind: 'a missing object', path: '/api/friends', body: '' },
  { route: 'friends', kind: 'lists that are not lists', path: '/api/friends', body: { friends: 'none', incoming: 7, outgoing: { a: 1 } } },
  {
    route: 'friends',
    kind: 'entries of the wrong shape',
    path: '/api/friends',
    body: { friends: [null, 7, 'x', { id: 'f1', user: null }, { id: 'f1' }, { id: 3, user: { nickname: 9, online: 'yes' } }], incoming: [{ id: 'r' }], outgoing: [] },
  },
  {
    route: 'presence',
    kind: 'unknown activities, a long nickname and a date that does not parse',
    path: '/api/friends',
    body: {
      friends: [
        { id: 'a', user: { nickname: 'Alex', activity: 'В лобби', online: true } },
        { id: 'b', user: { nickname: huge, activity: 42, online: true } },
        { id: 'c', user: { nickname: 'Sleepy', activity: { x: 1 }, online: false, lastSeenAt: notADate } },
        { id: 'd', user: { nickname: 'Ghost', activity: '__proto__', online: false, lastSeenAt: tooBig } },
      ],
      incoming: [],
      outgoing: [],
    },
  },
  { route: 'news', kind: 'an empty list', path: '/api/news', body: { items: [] } },
  { route: 'news', kind: 'a list in place of the object', path: '/api/news', body: [{ id: 'n1', title: 'x' }] },
  {
    route: 'news',
    kind: 'wrong types, a long body and dates that do not parse',
    path: '/api/news',
    body: { items: [{ id: 'n1', title: 42, body: huge, imageUrl: 5, pinned: 'yes', createdAt: notADate, updatedAt: tooBig, author: { n: 1 } }, { id: 'n2', title: null, body: null }] },
  },
  { route: 'shop', kind: 'null', path: '/api/shop', body: 'null' },
  {
    route: 'shop',
    kind: 'text where numbers are, and an unknown slot',
    path: '/api/shop',
    body: { coins: 'много', nickname: 99, donateUrl: null, items: [{ id: 'pumpkin', slot: 'tail', price: '150', owned: 'true' }, { id: 'wings', price: -5 }, 'junk'] },
  },
  { route: 'coins', kind: 'a balance out of any range', path: '/api/shop', body: { coins: tooBig, nickname: 'Steve', donateUrl: '', items: [{ id: 'wings', slot: 'back', price: 1e308, owned: false }] } },
  { route: 'skins', kind: 'a missing object', path: '/api/skin/library', body: {} },
  {
    route: 'skins',
    kind: 'entries of the wrong shape',
    path: '/api/skin/library',
    body: { skins: [{ id: 's1', name: huge, url: 'javascript:alert(1)', model: 'huge', active: 1 }, { id: 's2', name: 5, url: 7 }, null] },
  },
  { route: 'server status', kind: 'null', path: '/api/server/status', body: 'null' },
  {
    route: 'server status',
    kind: 'text where numbers are, numbers out of range',
    path: '/api/server/status',
    body: { online: 'yes', players: { online: '5', max: tooBig }, motd: { text: 'x' }, latencyMs: tooBig },
  },
  { route: 'server status', kind: 'a 20,000-character MOTD', path: '/api/server/status', body: { online: true, players: { online: 1, max: 20 }, motd: huge, latencyMs: 12 } },
  { route: 'launch lock', kind: 'wrong types', path: '/api/launch-lock', body: { locked: 'true', message: 12 } },
  { route: 'launch lock', kind: 'a 20,000-character message', path: '/api/launch-lock', body: { locked: true, message: huge } },
  { route: 'players', kind: 'a missing list', path: '/api/admin/players', body: { players: {}, total: 'many', online: -1 }, admin: true },
  {
    route: 'players',
    kind: 'unknown activities and wrong types',
    path: '/api/admin/players',
    body: {
      players: [
        { id: 'p1', nickname: null, role: 7, accountType: 'alien', activity: 'В лобби', online: true, lastSeenAt: notADate, accentColor: 5 },
        { id: 'p2', nickname: huge, activity: ['in_game'], online: 'no', lastSeenAt: tooBig, invisible: 'yes' },
      ],
      total: tooBig,
      online: '1',
    },
    admin: true,
  },
];

const sections: { caption: string; screen: string }[] = [
  { caption: 'Главная', screen: 'home' },
  { caption: 'Магазин', screen: 'shop' },
  { caption: 'Скины', screen: 'skins' },
  { caption: 'Новости', screen: 'news' },
  { caption: 'Друзья', screen: 'friends' },
  { caption: 'Сборки', screen: 'builds' },
  { caption: 'Настройки', screen: 'settings' },
];

describe('the page against hostile answers of the back end', () => {
  const stage = launcherStage();
  beforeEach(() => stage.fake.reset());

  /** Steve, an administrator, a friend each, news, a skin and coins: every section has something to draw. */
  function seed(): { steve: FakeUser; admin: FakeUser } {
    const now = Date.now();
    const steve = stage.fake.addUser({ nickname: 'Steve', activity: 'in_menu', lastHeartbeatAt: now });
    const admin = stage.fake.addUser({ nickname: 'Zarvo_Admin', role: 'admin', activity: 'on_zarvo', lastHeartbeatAt: now });
    const alex = stage.fake.addUser({ nickname: 'Alex', activity: 'on_zarvo', lastHeartbeatAt: now });
    for (const me of [steve, admin]) {
      stage.fake.state.friendships.push({ id: `${me.nickname}-Alex`, from: me.id, to: alex.id, accepted: true });
    }
    const at = new Date(now - 3_600_000).toISOString();
    stage.fake.state.news.push({ id: 'n1', title: 'Сервер обновлён', body: 'Заходите!', imageUrl: null, pinned: false, createdAt: at, updatedAt: at, author: 'Zarvo_Admin' });
    communityOf(stage.fake.state).coins.set(steve.id, 120);
    return { steve, admin };
  }

  async function open(native: FakeNative, user: FakeUser, beforeLoad?: (page: Page) => Promise<unknown>) {
    stage.signIn(native, user);
    return stage.open(native, (page) => page.getByRole('navigation', { name: 'Разделы лаунчера' }).waitFor(), { beforeLoad });
  }

  const layer = (page: Page, screen: string) => page.locator(`.screen-layer[data-screen="${screen}"]`);

  /** Each section keeps its heading (Home its server status row), and the rail stays. */
  async function expectSectionDrawn(page: Page, screen: string, problems: Problems) {
    const here = layer(page, screen).last();
    const mark = screen === 'home' ? here.getByRole('button', { name: 'Обновить статус сервера' }) : here.getByRole('heading', { level: 1 });
    await Promise.race([mark.first().waitFor(), here.locator('[data-screen-failed]').waitFor()]);
    const failed = await here.locator('[data-screen-failed]').count();
    expect(failed === 0 ? [] : [screen, (await problems()).consoleErrors]).toStrictEqual([]);
    expect(await page.getByRole('navigation', { name: 'Разделы лаунчера' }).isVisible()).toBe(true);
  }

  it.each(rows)('$route: $kind', async (row) => {
    const { steve, admin } = seed();
    stage.fake.fault('GET', row.path, { status: 200, body: row.body, times: Infinity });
    const native = new FakeNative();
    const { page, problems } = await open(native, row.admin ? admin : steve);

    for (const { caption, screen } of sections) {
      await goToScreen(page, caption, screen);
      await expectSectionDrawn(page, screen, problems);
      if (screen === 'friends' && row.admin) {
        await layer(page, 'friends').getByRole('button', { name: 'Все игроки', exact: true }).click();
        await page.getByText('Видно только администраторам. Невидимки показаны с реальным статусом.').waitFor();
      }
      if (screen === 'home' || (screen === 'friends' && row.route === 'players') || row.route === screen) {
        const name = `hostile-${row.route}-${row.kind}-${screen}`.replace(/[^\p{L}\p{N}-]+/gu, '-');
        await page.screenshot({ path: join(screenshotDir, `${name}.png`) });
      }
    }
    expect(stage.fake.requests('GET', row.path).length).toBeGreaterThan(0);
    await stage.expectClean(problems);
    await page.close();
  });

  it('a profile answer that is no record is refused: the sign-in screen says so and nothing is stored', async () => {
    const { steve } = seed();
    stage.fake.fault('GET', '/api/user/profile', { status: 200, body: 'null', times: Infinity });
    const native = new FakeNative();
    stage.signIn(native, steve);
    const stored = native.session;
    const { page, problems } = await stage.open(native, (p) => p.getByRole('heading', { name: 'Вход по нику' }).waitFor());
    await page.getByRole('alert').getByText('Сервер прислал непонятный ответ на вход. Попробуйте ещё раз позже.').waitFor();
    expect(await page.getByRole('navigation', { name: 'Разделы лаунчера' }).count()).toBe(0);
    expect(native.session).toBe(stored);
    await stage.expectClean(problems);
    await page.close();
  });

  it('a section that throws shows the card in its place; the title bar, the rail and the other sections go on', async () => {
    const { steve } = seed();
    const native = new FakeNative();
    // Only the news list formats through Intl.DateTimeFormat#format: this page's one throws.
    const { page, problems } = await open(native, steve, (p) =>
      p.addInitScript(() => {
        Object.defineProperty(Intl.DateTimeFormat.prototype, 'format', {
          configurable: true,
          get() {
            throw new Error('formatter broken');
          },
        });
      }),
    );

    await goToScreen(page, 'Новости', 'news');
    const card = layer(page, 'news').locator('[data-screen-failed="news"]');
    await card.getByText('Этот раздел не удалось показать.').waitFor();
    await page.screenshot({ path: join(screenshotDir, 'hostile-screen-card.png') });
    await card.getByRole('button', { name: 'Показать снова' }).click();
    await card.getByText('Этот раздел не удалось показать.').waitFor();

    await page.getByRole('button', { name: 'Minimize window' }).click();
    await expect.poll(() => native.callsOf('plugin:window|minimize').length).toBe(1);
    for (const { caption, screen } of sections.filter((s) => s.screen !== 'news')) {
      await goToScreen(page, caption, screen);
      await expectSectionDrawn(page, screen, problems);
    }
    const { consoleErrors, pageErrors, violations } = await problems();
    expect({ pageErrors, violations }).toStrictEqual({ pageErrors: [], violations: [] });
    // Logged once per failure, the first draw and the one after "Показать снова", each with its
    // message; React's own copy of the caught error is left out, and nothing else is logged.
    const ours = 'screen "news" failed to draw: Error: formatter broken';
    expect(consoleErrors.map((e) => e.startsWith(ours))).toStrictEqual([true, true]);
    expect(stage.server.misses).toStrictEqual([]);
    await page.close();
  });
});
