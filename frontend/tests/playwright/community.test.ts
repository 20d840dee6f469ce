import { join } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';
import { communityOf } from '../backend/community.mjs';
import type { FakeUser } from '../backend/state.mjs';
import { FakeNative } from '../fake/native';
import { pngDataUrl, skinPng } from '../fake/skinPng';
import { type Problems, goToScreen, launcherStage, screenshotDir, styles } from './stage';

const minute = 60_000;

describe('the community screens against the fake back end', () => {
  const stage = launcherStage();
  beforeEach(() => stage.fake.reset());

  /** A small community: friends in every state, news, skins, coins, a donation left to sort out. */
  function seedWorld() {
    const now = Date.now();
    const steve = stage.fake.addUser({ nickname: 'Steve', accent: '#7c3bed', activity: 'in_menu', lastHeartbeatAt: now });
    const admin = stage.fake.addUser({ nickname: 'Zarvo_Admin', role: 'admin', accent: '#22c55e', activity: 'on_zarvo', lastHeartbeatAt: now });
    const alex = stage.fake.addUser({ nickname: 'Alex', activity: 'on_zarvo', lastHeartbeatAt: now, accent: '#f97316' });
    const notch = stage.fake.addUser({ nickname: 'Notch_MC', accountType: 'microsoft', activity: 'in_game', lastHeartbeatAt: now });
    const ghost = stage.fake.addUser({ nickname: 'Ghost', invisible: true, activity: 'in_game', lastHeartbeatAt: now, accent: 'url(https://evil.example/x.png)' });
    const away = stage.fake.addUser({ nickname: 'Sleepy_Cat', lastHeartbeatAt: now - 3 * 60 * minute });
    const fresh = stage.fake.addUser({ nickname: 'Newbie42' });
    const ask = stage.fake.addUser({ nickname: 'Kira', accountType: 'microsoft' });
    const friend = (from: FakeUser, to: FakeUser, accepted: boolean) =>
      stage.fake.state.friendships.push({ id: `${from.nickname}-${to.nickname}`, from: from.id, to: to.id, accepted });
    for (const me of [steve, admin]) {
      friend(me, alex, true);
      friend(notch, me, true);
      friend(me, away, true);
      friend(me, ghost, true);
      friend(ask, me, false);
      friend(me, fresh, false);
    }
    const at = (daysAgo: number) => new Date(now - daysAgo * 24 * 60 * minute).toISOString();
    stage.fake.state.news.push(
      {
        id: 'n1',
        title: 'Сервер обновлён до 26.2',
        body: 'Что нового:\n\n— новые биомы;\n— <b>исправлены</b> лаги на спавне.\n\nЗаходите!',
        imageUrl: null,
        pinned: true,
        createdAt: at(2),
        updatedAt: at(1),
        author: 'Zarvo_Admin',
      },
      {
        id: 'n2',
        title: 'Ивент выходного дня',
        body: 'В субботу в 18:00 — гонка на элитрах. Призы: косметика из магазина.',
        imageUrl: null,
        pinned: false,
        createdAt: at(5),
        updatedAt: at(5),
        author: 'Zarvo_Admin',
      },
    );
    const c = communityOf(stage.fake.state);
    c.coins.set(steve.id, 120);
    c.coins.set(admin.id, 40);
    c.owned.set(steve.id, new Set(['pumpkin']));
    const colours: [number, number, number][] = [
      [230, 170, 120],
      [120, 200, 250],
      [250, 120, 160],
    ];
    for (const me of [steve, admin]) {
      ['Рыцарь', 'Ниндзя', ''].forEach((name, i) => {
        c.skins.push({ id: `${me.nickname}-${i}`, owner: me.id, name, model: i === 1 ? 'slim' : 'classic', png: skinPng(colours[i]), at: now });
      });
      me.skinUrl = `http://127.0.0.1:8080/skins/${me.nickname}-0.png`;
    }
    c.donations.push(
      { id: 'd1', amount: 150, currency: 'RUB', username: 'Donor', message: 'для Стива', reason: 'nickname' },
      { id: 'd2', amount: 5, currency: 'USD', username: '', message: '', reason: 'currency' },
    );
    c.donationAlerts.connected = true;
    c.donationAlerts.lastPollAt = new Date(now - 5 * minute).toISOString();
    return { steve, admin };
  }

  const open = (native: FakeNative) =>
    stage.open(native, (page) => page.getByRole('navigation', { name: 'Разделы лаунчера' }).waitFor());
  const expectClean = (problems: Problems) => stage.expectClean(problems);


  it('uploads a chosen skin and shows its head from the back end under the policy', async () => {
    const native = new FakeNative();
    const steve = stage.fake.addUser({ nickname: 'Steve' });
    stage.signIn(native, steve);
    const png = skinPng([200, 60, 60]);
    native
      .answer('plugin:dialog|open', '/home/player/skins/red.png')
      .answer('read_skin_preview', { dataUrl: pngDataUrl(png), width: 64, height: 64, model: 'classic' });
    const { page, problems } = await open(native);
    await goToScreen(page, 'Скины', 'skins');
    await page.getByText('Пока пусто — загрузите первый скин выше.').waitFor();

    await page.getByRole('button', { name: 'Выбрать PNG…' }).click();
    await page.getByText(/^64×64 · классическая · \d/).waitFor();
    await page.getByRole('button', { name: 'Тонкая — Alex' }).click();
    await page.screenshot({ path: join(screenshotDir, 'community-skins-chosen-glass.png') });
    const head = page.waitForResponse((r) => /\/skins\/[^/]+\.png$/.test(r.url()));
    await page.getByRole('button', { name: 'Загрузить скин' }).click();
    await page.getByText('Скин загружен и добавлен в «Мои скины». В игре — при следующем входе на сервер.').waitFor();

    const [upload] = stage.fake.requests('POST', '/api/skin/upload');
    expect(upload?.query).toStrictEqual({ model: 'slim' });
    expect(upload?.form?.get('skin')).toMatchObject({ name: 'red.png', type: 'image/png', bytes: png });
    expect((await head).status()).toBe(200);
    await page.getByRole('button', { name: 'red' }).waitFor();
    expect(await page.getByRole('button', { name: 'red' }).getAttribute('aria-pressed')).toBe('true');

    // The head's picture is a background of two layers; the preview is a canvas that needs CORS.
    const layers = await page.locator('.skin-entry .skin-head__layer').evaluateAll((els) =>
      els.map((el) => getComputedStyle(el).backgroundImage),
    );
    expect(layers).toHaveLength(2);
    expect(layers[0]).toMatch(/^url\("http:\/\/127\.0\.0\.1:8080\/skins\/.+\.png"\)$/);
    await expect.poll(() => page.getByRole('img', { name: 'Предпросмотр скина' }).count()).toBe(1);
    await expectClean(problems);
    await page.close();
  });

  it("an administrator's and a player's actions reach the back end through the native HTTP layer", async () => {
    const { steve, admin } = seedWorld();
    const native = new FakeNative();
    stage.signIn(native, admin);
    const { page, problems } = await open(native);

    await goToScreen(page, 'Друзья', 'friends');
    await page.locator('[data-screen="friends"]').getByRole('button', { name: 'Все игроки', exact: true }).click();
    await page.getByPlaceholder('Что увидят игроки при нажатии «Играть»').fill('Техработы до 18:00');
    await page.getByRole('switch').click();
    await page.getByText('Запуск игры закрыт для игроков.').waitFor();
    expect(stage.fake.state.launchLock).toStrictEqual({ locked: true, message: 'Техработы до 18:00' });
    const steveRow = page.locator('[data-player="Steve"]');
    await steveRow.getByRole('button', { name: 'Сбросить пароль' }).click();
    await steveRow.getByRole('button', { name: 'Точно сбросить?' }).click();
    await page.getByText('Пароль Steve сброшен: новый он задаст при следующем входе.').waitFor();
    expect(steve.password).toBeNull();

    await goToScreen(page, 'Новости', 'news');
    await page.getByRole('button', { name: 'Написать новость' }).click();
    await page.getByLabel('Заголовок').fill('  Вайп в пятницу ');
    await page.getByLabel('Текст').fill('Строка 1\n\nСтрока 3');
    await page.getByRole('button', { name: 'Опубликовать' }).click();
    await page.getByText('Новость опубликована.').waitFor();
    expect(stage.fake.state.news.find((n) => n.title === 'Вайп в пятницу')).toMatchObject({ body: 'Строка 1\n\nСтрока 3', imageUrl: null });
    await page.locator('[data-news]').getByText('Вайп в пятницу').waitFor();

    await goToScreen(page, 'Магазин', 'shop');
    await page.getByText('Не распознаны (2)').waitFor();
    const donation = page.locator('[data-donation="d1"]');
    await donation.getByPlaceholder('Ник игрока').fill('Steve');
    await donation.getByRole('button', { name: 'Начислить' }).click();
    await page.getByText('Донат начислен игроку Steve.').waitFor();
    expect(communityOf(stage.fake.state).coins.get(steve.id)).toBe(120 + 150);
    await page.getByText('Не распознаны (1)').waitFor();
    await expectClean(problems);
    await page.close();

    // With the reset password the player would meet the password gate first.
    steve.password = 'secret1';
    const player = new FakeNative();
    stage.signIn(player, steve);
    const second = await open(player);
    await goToScreen(second.page, 'Магазин', 'shop');
    await second.page.locator('[data-item="wings"]').getByRole('button', { name: 'Купить за 150' }).click();
    await second.page.getByText('Куплено: Белые крылья. Надеть — в игре, правый Shift.').waitFor();
    await second.page.locator('[data-item="wings"]').getByText('Куплено').waitFor();
    expect(communityOf(stage.fake.state).coins.get(steve.id)).toBe(120);
    await expectClean(second.problems);
    await second.page.close();
  });

  it.each(styles.flatMap((uiStyle) => (['player', 'admin'] as const).map((who) => ({ uiStyle, who }))))(
    'every community screen for the $who in the $uiStyle style',
    async ({ uiStyle, who }) => {
      const { steve, admin } = seedWorld();
      const user = who === 'admin' ? admin : steve;
      const native = new FakeNative({ settings: { uiStyle } });
      stage.signIn(native, user);
      const { page, problems } = await open(native);
      await expect.poll(() => page.evaluate(() => document.documentElement.dataset.style)).toBe(uiStyle);
      await page.evaluate(() => document.fonts.ready);
      const shot = (name: string) => page.screenshot({ path: join(screenshotDir, `community-${name}-${who}-${uiStyle}.png`) });

      await goToScreen(page, 'Скины', 'skins');
      await page.getByRole('button', { name: 'Рыцарь' }).waitFor();
      await shot('skins');

      await goToScreen(page, 'Друзья', 'friends');
      await page.locator('.community-row').getByText('Alex', { exact: true }).waitFor();
      await shot('friends');
      if (who === 'admin') {
        await page.getByRole('button', { name: 'Все игроки' }).click();
        await page.getByText('Видно только администраторам. Невидимки показаны с реальным статусом.').waitFor();
        await page.locator('[data-player="Ghost"]').waitFor();
        await shot('players');
        // The invisible player's accent is not a colour: it shows as text, and nothing fetches it.
        expect(await page.locator('[data-player="Ghost"] .swatch-btn').textContent()).toBe('url(https://evil.example/x.png)');
      }

      await goToScreen(page, 'Новости', 'news');
      await page.getByText('Сервер обновлён до 26.2').waitFor();
      if (who === 'admin') await page.getByRole('button', { name: 'Написать новость' }).click();
      await shot('news');

      await goToScreen(page, 'Магазин', 'shop');
      await page.getByText('Тыква на голову').waitFor();
      if (who === 'admin') await page.getByText('Не распознаны (2)').waitFor();
      await shot('shop');
      if (who === 'admin') {
        await page.locator('.community-screen__body').last().evaluate((el) => el.scrollTo(0, el.scrollHeight));
        await shot('donations');
      }
      await expectClean(problems);
      await page.close();
    },
  );
});
