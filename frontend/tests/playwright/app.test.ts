import { join } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { FakeNative } from '../fake/native';
import { samplePlayerSkin } from '../fake/skins';
import { bundleBackendOrigin } from './harness';
import { type Problems, atRest, launcherStage, screenSettled, screenshotDir, styles } from './stage';

describe('the launcher page against the fake back end', () => {
  const stage = launcherStage();
  beforeEach(() => stage.fake.reset());

  /** A player already signed in: the account on the back end and its session in the secret store. */
  function storedSession(native: FakeNative, seed: { nickname: string; password?: string | null; skinUrl?: string }) {
    stage.signIn(native, stage.fake.addUser(seed));
  }

  const open = (native: FakeNative) => stage.open(native, (page) => page.waitForSelector('.app-root'));
  const expectClean = (problems: Problems) => stage.expectClean(problems);

  const shownScreen = (page: Page) => page.locator('.screen-layer').last().getAttribute('data-screen');

  it('creates an account and arrives home', async () => {
    const native = new FakeNative();
    const { page, problems } = await open(native);
    await page.getByRole('heading', { name: 'Вход по нику' }).waitFor();
    expect(await page.getByRole('navigation').count()).toBe(0);

    await page.getByRole('button', { name: 'Нет аккаунта? Создать' }).click();
    await page.getByLabel('Никнейм').fill('Steve');
    await page.getByLabel('Пароль', { exact: true }).fill('secret1');
    await page.getByLabel('Повторите пароль').fill('secret1');
    await page.getByRole('button', { name: 'Создать аккаунт' }).click();

    await page.getByRole('navigation', { name: 'Разделы лаунчера' }).waitFor();
    await expect.poll(() => shownScreen(page)).toBe('home');
    await expect.poll(() => page.locator('.toast').textContent()).toContain('Аккаунт Steve создан.');
    expect(stage.fake.requests('POST', '/api/auth/offline')).toHaveLength(1);
    expect(JSON.parse(native.session ?? 'null')).toMatchObject({ userId: expect.any(String) });
    await expectClean(problems);
    await page.close();
  });

  it('a stored session skips the sign-in', async () => {
    const native = new FakeNative();
    storedSession(native, { nickname: 'Alex' });
    const { page, problems } = await open(native);
    await page.getByRole('navigation', { name: 'Разделы лаунчера' }).waitFor();
    await expect.poll(() => shownScreen(page)).toBe('home');
    expect(await page.getByRole('dialog').count()).toBe(0);
    await expectClean(problems);
    await page.close();
  });

  it.each(styles)('an account without a password meets the gate first, then goes home (%s)', async (uiStyle) => {
    const native = new FakeNative({ settings: { uiStyle } });
    storedSession(native, { nickname: 'NoPass', password: null });
    const { page, problems } = await open(native);
    const gate = page.getByRole('dialog', { name: 'Придумайте пароль для NoPass' });
    await gate.waitFor();
    await atRest(gate);
    await page.screenshot({ path: join(screenshotDir, `app-gate-${uiStyle}.png`) });

    await gate.getByLabel('Пароль', { exact: true }).fill('secret1');
    await gate.getByLabel('Повторите пароль').fill('secret1');
    await gate.getByRole('button', { name: 'Сохранить пароль' }).click();
    await gate.waitFor({ state: 'detached' });
    expect(await shownScreen(page)).toBe('home');
    expect(stage.fake.requests('POST', '/api/auth/password')).toHaveLength(1);
    await expectClean(problems);
    await page.close();
  });

  it.each([
    ['', null],
    [' while a launcher update downloads', { phase: 'downloading', version: '1.0.29', downloadedBytes: 500_000, totalBytes: 2_000_000 }],
  ])('the title bar moves, minimises and closes the window%s', async (_label, update) => {
    const native = new FakeNative();
    const { page, problems } = await open(native);
    expect(await page.locator('header.titlebar').getAttribute('data-zl-drag-region')).not.toBeNull();
    expect(await page.locator('.titlebar__btn[data-zl-drag-region]').count()).toBe(0);
    if (update) {
      native.emit('launcher://update', update);
      await page.locator('.lu-card').getByText('Скачивается обновление').waitFor();
    }
    // Pressed where the player presses, so whatever lies on top takes it.
    const press = async (target: string) => {
      const box = (await page.locator(target).boundingBox())!;
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    };
    // The shell drags the window from a press whose target carries the marker.
    await page.evaluate(() => {
      const w = window as unknown as { __zlDragPresses: boolean[] };
      w.__zlDragPresses = [];
      document.addEventListener('mousedown', (e) => w.__zlDragPresses.push(e.target instanceof Element && e.target.hasAttribute('data-zl-drag-region')), true);
    });
    await press('.titlebar__brand');
    expect(await page.evaluate(() => (window as unknown as { __zlDragPresses: boolean[] }).__zlDragPresses)).toStrictEqual([true]);
    await press('.titlebar__btn:not(.titlebar__btn--close)');
    await press('.titlebar__btn--close');
    await expect.poll(() => native.calls.filter((c) => c.name.startsWith('plugin:window|')).map((c) => c.name)).toStrictEqual([
      'plugin:window|minimize',
      'plugin:window|close',
    ]);
    await expectClean(problems);
    await page.close();
  });

  it.each(styles)('home in the %s style: idle, downloading, console', async (uiStyle) => {
    const native = new FakeNative({ settings: { uiStyle, halloween: false } });
    stage.fake.putImage('/skins/steve.png', samplePlayerSkin());
    storedSession(native, { nickname: 'Steve', skinUrl: `${bundleBackendOrigin}/skins/steve.png` });
    native.answer('get_stats', { playTimeSecs: 7_380, sessions: 12, lastPlayed: null });
    native.answer('sync_client', (_args, n) => {
      n.emit('sync://progress', {
        phase: 'downloading',
        currentFile: 'mods/sodium.jar',
        completedFiles: 41,
        totalFiles: 118,
        downloadedBytes: 48_000_000,
        totalBytes: 131_000_000,
        message: null,
      });
      return new Promise(() => undefined); // the download goes on while we look
    });
    const { page, problems } = await open(native);
    await page.getByRole('button', { name: 'ИГРАТЬ' }).waitFor();
    await page.getByText('2 ч 3 мин').waitFor();
    await page.getByRole('img', { name: 'Предпросмотр скина' }).waitFor();
    await screenSettled(page, 'home');
    await page.screenshot({ path: join(screenshotDir, `app-home-idle-${uiStyle}.png`) });

    await page.getByRole('button', { name: 'ИГРАТЬ' }).click();
    await page.getByText('41 / 118 files · 45.8 MB of 124.9 MB').waitFor();
    await page.getByRole('button', { name: 'Стоп' }).waitFor();
    await page.screenshot({ path: join(screenshotDir, `app-home-downloading-${uiStyle}.png`) });
    await expectClean(problems);
    await page.close();

    const later = new FakeNative({ settings: { uiStyle, halloween: false } });
    storedSession(later, { nickname: 'Alex' });
    const again = await open(later);
    await again.page.getByRole('button', { name: 'ИГРАТЬ' }).waitFor();
    await again.page.evaluate(() => {
      const bridge = (window as unknown as { __ZL__: { _dispatch(channel: string, payload: unknown): void } }).__ZL__;
      bridge._dispatch('mc://logs', [
        { stream: 'launcher', line: 'Запуск Minecraft…' },
        { stream: 'stdout', line: '[main/INFO]: Loading Minecraft 26.2 with Fabric Loader' },
        { stream: 'stdout', line: '[Render thread/INFO]: Backend library: LWJGL' },
        { stream: 'stderr', line: '[main/WARN]: Missing sound for event: minecraft:entity.zarvo.wings' },
        { stream: 'stdout', line: '[Render thread/INFO]: Connecting to play.zarvo.example, 25565' },
      ]);
    });
    await again.page.getByText('5 строк').waitFor();
    await again.page.screenshot({ path: join(screenshotDir, `app-home-console-${uiStyle}.png`) });
    await expectClean(again.problems);
    await again.page.close();
  });

  it.each(styles)('settings in the %s style', async (uiStyle) => {
    const native = new FakeNative({ settings: { uiStyle, halloween: false, javaPath: '/opt/jdk-21/bin/java' } });
    native.systemRamMb = 8192;
    native.answer('detect_java', [{ path: '/usr/lib/jvm/java-21/bin/java', version: '21.0.4', major: 21, is64Bit: true }]);
    storedSession(native, { nickname: 'Steve' });
    const { page, problems } = await open(native);
    await page.getByRole('button', { name: 'Настройки' }).click();
    await page.getByRole('heading', { name: 'Настройки' }).waitFor();
    await screenSettled(page, 'settings');
    await page.screenshot({ path: join(screenshotDir, `app-settings-${uiStyle}.png`) });
    await page.getByRole('heading', { name: 'Среда Java' }).scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(screenshotDir, `app-settings-java-${uiStyle}.png`) });

    // A style card restyles the window at once and saves only its key.
    const other = uiStyle === 'pixel' ? 'space' : 'pixel';
    const before = native.callsOf('save_settings').length;
    await page.getByRole('heading', { name: 'Оформление' }).scrollIntoViewIfNeeded();
    await page.getByRole('button', { name: other === 'pixel' ? /Пиксель/ : /Космос/ }).click();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.style)).toBe(other);
    await expect.poll(() => native.callsOf('save_settings').length).toBe(before + 1);
    expect(native.settings.uiStyle).toBe(other);
    await expectClean(problems);
    await page.close();
  });

  it.each(styles)('screens in the %s style', async (uiStyle) => {
    const native = new FakeNative({ settings: { uiStyle, halloween: uiStyle === 'glass' } });
    native
      .answer('msauth_configured', true)
      .answer('msauth_begin', {
        deviceCode: 'device',
        userCode: 'QX7P-4KDM',
        verificationUri: 'https://microsoft.example/link',
        expiresIn: 900,
        interval: 600,
      });
    const { page, problems } = await open(native);
    await page.getByRole('heading', { name: 'Вход по нику' }).waitFor();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.style)).toBe(uiStyle);
    await page.getByRole('tablist', { name: 'Способ входа' }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(screenshotDir, `app-signin-offline-${uiStyle}.png`) });

    await page.getByRole('button', { name: 'Нет аккаунта? Создать' }).click();
    await page.getByLabel('Никнейм').fill(' Steve');
    await page.getByLabel('Пароль', { exact: true }).fill('abc');
    await page.getByRole('button', { name: 'Создать аккаунт' }).click();
    await page.getByText('Минимум 6 символов.').waitFor();
    await page.screenshot({ path: join(screenshotDir, `app-signin-creating-${uiStyle}.png`) });

    await page.getByRole('tab', { name: 'Лицензия Microsoft' }).click();
    await page.getByRole('button', { name: 'Войти через Microsoft' }).click();
    await page.getByRole('button', { name: /QX7P-4KDM/ }).waitFor();
    await page.screenshot({ path: join(screenshotDir, `app-signin-microsoft-${uiStyle}.png`) });
    await page.getByRole('button', { name: 'Отмена' }).click();

    await page.evaluate(() => {
      const bridge = (window as unknown as { __ZL__: { _dispatch(channel: string, payload: unknown): void } }).__ZL__;
      bridge._dispatch('launcher://update', { phase: 'downloading', version: '1.0.29', downloadedBytes: 500_000, totalBytes: 2_000_000 });
    });
    await page.locator('.lu-card').getByText('488.3 KB из 1.9 MB').waitFor();
    await atRest(page.locator('.lu-card'));
    await page.screenshot({ path: join(screenshotDir, `app-update-${uiStyle}.png`) });
    await expectClean(problems);
    await page.close();
  });
});
