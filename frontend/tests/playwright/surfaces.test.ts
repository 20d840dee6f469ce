// Keyboard, double presses and legibility, checked in chromium on every style,
// with and without a GPU (the page drawn as the shell marks it then).

import { join } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { communityOf } from '../backend/community.mjs';
import { BuildCommands, buildEntry } from '../fake/builds';
import { FakeNative } from '../fake/native';
import {
  type Drawing,
  type Problems,
  atRest,
  everyLook,
  goToScreen,
  largestDifference,
  launcherStage,
  screenSettled,
  screenshotDir,
  styles,
} from './stage';

const root = '/home/player/Library/Application Support/Zarvo';
// The screens whose controls are walked with Tab, and a control each must reach.
const tabbedScreens = [
  { caption: 'Главная', screen: 'home', reaches: 'button «ИГРАТЬ»' },
  { caption: 'Сборки', screen: 'builds', reaches: 'select «Конфиг для сборки Миникарта»' },
  { caption: 'Настройки', screen: 'settings', reaches: 'div «Цвет акцента лаунчера»' },
] as const;

/**
 * How much of what lies behind shows through `surface`: its picture with the
 * screens behind it, against the same picture with them hidden. `inset` keeps
 * the rounded corners (where the dimmed backdrop shows) out of the picture.
 */
async function showThrough(page: Page, surface: Locator, inset = 0): Promise<number> {
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur()); // no blinking caret
  const box = (await surface.boundingBox())!;
  const clip = { x: box.x + inset, y: box.y + inset, width: box.width - 2 * inset, height: box.height - 2 * inset };
  const withScreens = await page.screenshot({ clip });
  await page.evaluate(() => document.querySelector<HTMLElement>('.app-body')!.style.setProperty('visibility', 'hidden'));
  const without = await page.screenshot({ clip });
  await page.evaluate(() => document.querySelector<HTMLElement>('.app-body')!.style.removeProperty('visibility'));
  return largestDifference(withScreens, without);
}

describe('keyboard, presses and surfaces', () => {
  const stage = launcherStage();
  beforeEach(() => stage.fake.reset());

  const expectClean = (problems: Problems) => stage.expectClean(problems);
  const openSignedIn = (native: FakeNative, drawing: Drawing = 'gpu') =>
    stage.open(native, (page) => page.locator('.app-root').waitFor(), { drawing });

  it('the password gate holds the keyboard: focus inside, Tab cycles in it, Escape does nothing, the rest is inert', async () => {
    const native = new FakeNative({ settings: { halloween: false } });
    stage.signIn(native, stage.fake.addUser({ nickname: 'NoPass', password: null }));
    const { page, problems } = await openSignedIn(native);
    const gate = page.getByRole('dialog', { name: 'Придумайте пароль для NoPass' });
    await gate.waitFor();
    await page.getByRole('button', { name: 'ИГРАТЬ', exact: true, includeHidden: true }).waitFor({ state: 'attached' });

    const focused = () =>
      page.evaluate(() => {
        const el = document.activeElement as HTMLElement | null;
        return {
          inGate: !!el?.closest('[role="dialog"]'),
          name: el?.getAttribute('aria-label') || (el as HTMLInputElement | null)?.labels?.[0]?.textContent || el?.textContent || '',
        };
      });
    await expect.poll(async () => (await focused()).name).toBe('Пароль');

    const seen: string[] = [];
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press(i % 4 === 3 ? 'Shift+Tab' : 'Tab');
      const now = await focused();
      expect(now.inGate).toBe(true);
      seen.push(now.name.trim());
    }
    expect(seen).toContain('Сохранить пароль');
    expect(seen).toContain('Это не мой аккаунт — выйти');

    // Behind the gate nothing takes the focus or a click, and Enter there starts nothing.
    const play = page.getByRole('button', { name: 'ИГРАТЬ', exact: true, includeHidden: true });
    expect(await play.evaluate((el) => !!el.closest('[inert]'))).toBe(true);
    expect(await page.locator('header.titlebar').evaluate((el) => !!el.closest('[inert]'))).toBe(true);
    await play.evaluate((el) => (el as HTMLElement).focus());
    expect((await focused()).inGate).toBe(true);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Enter'); // on the first field, the empty form only says what is missing
    expect(await gate.isVisible()).toBe(true);
    expect(native.callsOf('sync_client')).toHaveLength(0);

    await gate.getByLabel('Пароль', { exact: true }).fill('secret1');
    await gate.getByLabel('Повторите пароль').fill('secret1');
    await gate.getByRole('button', { name: 'Сохранить пароль' }).click();
    await gate.waitFor({ state: 'detached' });
    expect(await page.locator('[inert]').count()).toBe(0);
    await expectClean(problems);
    await page.close();
  });

  it.each([
    { modal: '.password-gate', nickname: 'NoPass', password: null, update: null },
    { modal: '.lu-overlay', nickname: 'Steve', password: 'secret1', update: { phase: 'installing', version: '1.0.29', downloadedBytes: 0, totalBytes: 0 } },
  ])('without a GPU the loops step together, and none moves under $modal', async ({ modal, nickname, password, update }) => {
    const native = new FakeNative({ settings: { halloween: true } });
    stage.signIn(native, stage.fake.addUser({ nickname, password }));
    const { page, problems } = await openSignedIn(native, 'software');
    await page.locator('.play-btn__sheen').waitFor({ state: 'attached' });
    await screenSettled(page, 'home');
    if (update) {
      await page.evaluate((payload) => {
        const bridge = (window as unknown as { __ZL__: { _dispatch(channel: string, payload: unknown): void } }).__ZL__;
        bridge._dispatch('launcher://update', payload);
      }, update);
    }
    await page.locator(modal).waitFor();
    await expect.poll(() => page.locator('.app-body').evaluate((el) => el.hasAttribute('inert'))).toBe(true);
    // A loop of the test's own on the modal: the clock the others are read against.
    await page.locator(modal).evaluate((el) => {
      const probe = document.createElement('span');
      probe.className = 'zl-loop';
      probe.dataset.probe = '';
      probe.style.cssText = 'position: absolute; width: 4px; height: 4px; animation: spinner-turn 1s linear infinite';
      el.append(probe);
    });
    const loops = () =>
      page.evaluate(() =>
        document
          .getAnimations()
          .filter((a): a is CSSAnimation => a instanceof CSSAnimation && a.effect?.getTiming().iterations === Infinity)
          .map((a) => {
            const target = (a.effect as KeyframeEffect).target as HTMLElement;
            return { probe: 'probe' in target.dataset, name: a.animationName, state: a.playState, pending: a.pending, time: Number(a.currentTime) };
          }),
      );
    const probeTime = async () => (await loops()).find((l) => l.probe)!.time;
    // The loops that stay on the page (a button's spinner may come and go).
    const behind = ['play-glow-a', 'play-glow-b', 'play-sheen', 'pill-ring', 'hw-fly', 'hw-flap', 'hw-flicker'];
    const loopsBehind = async () =>
      (await loops()).filter((l) => !l.probe && behind.includes(l.name)).map(({ name, state, time }) => ({ name, state, time }));
    await page.locator('.server-pill__ring').first().waitFor({ state: 'attached' });
    const first = await loopsBehind();
    expect(new Set(first.map((l) => l.name))).toStrictEqual(new Set(behind));
    // Once the stepper has taken the probe over, it moves in steps of a tenth of
    // a second or so, never frame by frame.
    // (A pause takes hold at the next frame: until then the probe still runs.)
    await expect
      .poll(async () => {
        const probe = (await loops()).find((l) => l.probe)!;
        return probe.state === 'paused' && !probe.pending;
      })
      .toBe(true);
    const steps: number[] = [];
    let last = await probeTime();
    while (steps.length < 4) {
      const now = await probeTime();
      if (now !== last) steps.push(now - last);
      last = now;
    }
    expect(Math.min(...steps), JSON.stringify(steps)).toBeGreaterThan(50);
    // Meanwhile not one loop under the modal moved.
    expect(await loopsBehind()).toStrictEqual(first);
    await expectClean(problems);
    await page.close();
  });

  it('the update overlay keeps the keyboard from the screens under it while it shows', async () => {
    const native = new FakeNative({ settings: { halloween: false } });
    stage.signIn(native, stage.fake.addUser({ nickname: 'Steve' }));
    const { page, problems } = await openSignedIn(native);
    const play = page.getByRole('button', { name: 'ИГРАТЬ' });
    await play.waitFor();
    await page.evaluate(() => {
      const bridge = (window as unknown as { __ZL__: { _dispatch(channel: string, payload: unknown): void } }).__ZL__;
      bridge._dispatch('launcher://update', { phase: 'downloading', version: '1.0.29', downloadedBytes: 1, totalBytes: 2 });
    });
    await page.locator('.lu-card').waitFor();
    await expect.poll(() => play.evaluate((el) => !!el.closest('[inert]'))).toBe(true);
    for (let i = 0; i < 5; i++) await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    expect(native.callsOf('sync_client')).toHaveLength(0);
    await expectClean(problems);
    await page.close();
  });

  it.each(['Применить', 'Начислить'])('a double click on "%s" grants once', async (action) => {
    const steve = stage.fake.addUser({ nickname: 'Steve' });
    const admin = stage.fake.addUser({ nickname: 'Zarvo_Admin', role: 'admin' });
    const c = communityOf(stage.fake.state);
    c.coins.set(steve.id, 0);
    c.donations.push({ id: 'd1', amount: 150, currency: 'RUB', username: 'Donor', message: '', reason: 'nickname' });
    const native = new FakeNative({ settings: { halloween: false } });
    stage.signIn(native, admin);
    const { page, problems } = await openSignedIn(native);
    await page.getByRole('navigation', { name: 'Разделы лаунчера' }).getByText('Магазин', { exact: true }).click();
    await page.getByText('Не распознаны (1)').waitFor();
    if (action === 'Применить') {
      await page.getByPlaceholder('Ник', { exact: true }).fill('Steve');
      await page.getByPlaceholder('100 или -50').fill('50');
      await page.getByRole('button', { name: 'Применить' }).dblclick();
      await page.getByText('Steve: теперь 50 монеток.').waitFor();
    } else {
      const donation = page.locator('[data-donation="d1"]');
      await donation.getByPlaceholder('Ник игрока').fill('Steve');
      await donation.getByRole('button', { name: 'Начислить' }).dblclick();
      await page.getByText('Донат начислен игроку Steve.').waitFor();
      await page.getByText('Не распознаны (0)').waitFor();
    }
    await page.waitForTimeout(300); // room for a second request, were one sent
    expect(c.coins.get(steve.id)).toBe(action === 'Применить' ? 50 : 150);
    expect(stage.fake.requests('POST').filter((r) => /\/admin\//.test(r.path))).toHaveLength(1);
    await expectClean(problems);
    await page.close();
  });

  it.each(styles)('home without a skin: the placeholder sits inside its frame; the pumpkin lies behind the rail (%s)', async (uiStyle) => {
    const native = new FakeNative({ settings: { uiStyle, halloween: true } });
    stage.signIn(native, stage.fake.addUser({ nickname: 'Steve' }));
    const { page, problems } = await openSignedIn(native);
    const frame = page.locator('[data-skin-placeholder]');
    await frame.waitFor();
    await page.evaluate(() => document.fonts.ready);
    const fit = await frame.evaluate((el) => {
      const box = el.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(el);
      const text = range.getBoundingClientRect();
      return {
        inside: text.left >= box.left && text.right <= box.right && text.top >= box.top && text.bottom <= box.bottom,
        spills: el.scrollWidth > el.clientWidth || el.scrollHeight > el.clientHeight,
      };
    });
    expect(fit).toStrictEqual({ inside: true, spills: false });

    const pumpkin = (await page.locator('.hw-pumpkin').boundingBox())!;
    const view = page.viewportSize()!;
    expect({ ...pumpkin, bottom: view.height - pumpkin.y - pumpkin.height }).toStrictEqual({ x: 18, y: view.height - 62, width: 54, height: 48, bottom: 14 });
    // Behind the panels: a press where a rail control lies over it reaches the control.
    const covered = await page.locator('.rail button').evaluateAll(
      (els, p) =>
        els.flatMap((el) => {
          const r = el.getBoundingClientRect();
          const [left, right, top, bottom] = [Math.max(r.left, p.x), Math.min(r.right, p.x + p.width), Math.max(r.top, p.y), Math.min(r.bottom, p.y + p.height)];
          if (left >= right || top >= bottom) return [];
          return [el.contains(document.elementFromPoint((left + right) / 2, (top + bottom) / 2))];
        }),
      pumpkin,
    );
    expect(covered).toStrictEqual([true]);
    await screenSettled(page, 'home');
    await page.screenshot({ path: join(screenshotDir, `surfaces-home-noskin-${uiStyle}.png`) });
    await expectClean(problems);
    await page.close();
  });

  it.each(everyLook)('modals hide what is behind them in $uiStyle drawn by $drawing', async ({ uiStyle, drawing }) => {
    // Where the backdrop blur is drawn it is what hides the screens; everywhere else the fill must.
    // The gate's panel is opaque in flat and pixel; the update card is see-through there by design.
    // Flat and pixel blur nothing on any machine, so their backdrops keep their fills without a GPU
    // too; the card blurs nothing in any style and keeps its fill, over the backdrop's stand-in.
    const unblurred = drawing === 'software' || uiStyle === 'flat' || uiStyle === 'pixel';
    const standIn = drawing === 'software' && uiStyle !== 'flat' && uiStyle !== 'pixel';
    const clear = unblurred ? 6 : 255;
    const cardClear = standIn ? 6 : 255;
    const fills = standIn
      ? { gate: 'rgba(6, 5, 12, 0.92)', overlay: 'rgba(6, 8, 16, 0.95)', card: 'rgba(20, 24, 38, 0.66)' }
      : { gate: 'rgba(6, 5, 12, 0.62)', overlay: 'rgba(6, 8, 16, 0.72)', card: 'rgba(20, 24, 38, 0.66)' };
    const fillOf = (selector: string) => page.locator(selector).evaluate((el) => getComputedStyle(el).backgroundColor);
    const native = new FakeNative({ settings: { uiStyle, halloween: false } });
    stage.signIn(native, stage.fake.addUser({ nickname: 'NoPass', password: null }));
    const { page, problems } = await openSignedIn(native, drawing);
    await page.emulateMedia({ reducedMotion: 'reduce' }); // a still background, the same in both pictures
    const gate = page.getByRole('dialog', { name: 'Придумайте пароль для NoPass' });
    await gate.waitFor();
    await page.getByText('Клиент обновится автоматически').waitFor({ state: 'attached' });
    await page.evaluate(() => document.fonts.ready);
    await atRest(gate);
    await page.screenshot({ path: join(screenshotDir, `surfaces-gate-${uiStyle}-${drawing}.png`) });
    // Home's text must not show inside the password field, nor anywhere on the gate's panel.
    expect(await showThrough(page, gate.getByLabel('Пароль', { exact: true }))).toBeLessThanOrEqual(clear);
    expect(await showThrough(page, gate.locator('.glass'), 24)).toBeLessThanOrEqual(clear);
    const gateFill = await fillOf('.password-gate');

    await gate.getByLabel('Пароль', { exact: true }).fill('secret1');
    await gate.getByLabel('Повторите пароль').fill('secret1');
    await gate.getByRole('button', { name: 'Сохранить пароль' }).click();
    await gate.waitFor({ state: 'detached' });
    await page.evaluate(() => {
      const bridge = (window as unknown as { __ZL__: { _dispatch(channel: string, payload: unknown): void } }).__ZL__;
      bridge._dispatch('launcher://update', { phase: 'downloading', version: '1.0.29', downloadedBytes: 500_000, totalBytes: 2_000_000 });
    });
    const card = page.locator('.lu-card');
    await card.getByText('488.3 KB из 1.9 MB').waitFor();
    await atRest(card); // the card's spring and the bar's fill
    await page.screenshot({ path: join(screenshotDir, `surfaces-update-${uiStyle}-${drawing}.png`) });
    expect(await showThrough(page, card, 18)).toBeLessThanOrEqual(cardClear);
    expect({ gate: gateFill, overlay: await fillOf('.lu-overlay'), card: await fillOf('.lu-card') }).toStrictEqual(fills);
    await expectClean(problems);
    await page.close();
  });

  it.each(styles.flatMap((uiStyle) => tabbedScreens.map((tabbed) => ({ uiStyle, ...tabbed }))))(
    'every control reached with Tab on $screen shows its focus ring ($uiStyle)',
    async ({ uiStyle, caption, screen, reaches }) => {
      const builds = [
        buildEntry('fps', `${root}/zarvo-fps`, { name: 'Оптимизация', configPreset: 'binds' }),
        buildEntry('map', `${root}/zarvo-map`, { name: 'Миникарта' }),
      ];
      const native = new FakeNative({ settings: { uiStyle, halloween: false, builds, activeBuildId: 'fps' } });
      new BuildCommands(native).presets = [{ id: 'binds', name: 'Бинды', files: 3, bytes: 2048, createdAt: 0, path: '/p/binds' }];
      stage.signIn(native, stage.fake.addUser({ nickname: 'Steve' }));
      const { page, problems } = await openSignedIn(native);
      await page.emulateMedia({ reducedMotion: 'reduce' }); // rings appear at once
      if (screen === 'home') await page.getByRole('button', { name: 'ИГРАТЬ', exact: true }).waitFor();
      else await goToScreen(page, caption, screen);
      if (screen === 'builds') await page.getByLabel('Конфиг для сборки Миникарта').waitFor();
      await page.mouse.move(0, 0);
      const { missing, reached } = await controlsWithoutRing(page, screen);
      // The accent wheel alone draws no outline: its marker shows where it stands.
      expect(missing).toStrictEqual(screen === 'settings' ? ['settings: div «Цвет акцента лаунчера»'] : []);
      expect(reached).toContain(reaches);
      await expectClean(problems);
      await page.close();
    },
  );

  it.each(everyLook)('every screen in $uiStyle drawn by $drawing, for the pictures', async ({ uiStyle, drawing }) => {
    const steve = stage.fake.addUser({ nickname: 'Steve', role: 'admin' });
    const alex = stage.fake.addUser({ nickname: 'Alex', activity: 'on_zarvo', lastHeartbeatAt: Date.now() });
    const kira = stage.fake.addUser({ nickname: 'Kira' });
    stage.fake.state.friendships.push(
      { id: 'f1', from: steve.id, to: alex.id, accepted: true },
      { id: 'f2', from: kira.id, to: steve.id, accepted: false },
    );
    communityOf(stage.fake.state).coins.set(steve.id, 120);
    const builds = [buildEntry('fps', `${root}/zarvo-fps`, { name: 'Оптимизация' })];
    const native = new FakeNative({ settings: { uiStyle, halloween: uiStyle === 'glass', builds } });
    new BuildCommands(native);
    stage.signIn(native, steve);
    const { page, problems } = await openSignedIn(native, drawing);
    await page.getByRole('navigation', { name: 'Разделы лаунчера' }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    for (const [caption, screen] of [
      ['Главная', 'home'],
      ['Сборки', 'builds'],
      ['Скины', 'skins'],
      ['Друзья', 'friends'],
      ['Новости', 'news'],
      ['Магазин', 'shop'],
      ['Настройки', 'settings'],
    ] as const) {
      await goToScreen(page, caption, screen);
      await page.screenshot({ path: join(screenshotDir, `surfaces-${screen}-${uiStyle}-${drawing}.png`) });
    }
    await page.evaluate(() => {
      const bridge = (window as unknown as { __ZL__: { _dispatch(channel: string, payload: unknown): void } }).__ZL__;
      bridge._dispatch('sync://progress', { phase: 'done', currentFile: null, completedFiles: 1, totalFiles: 1, downloadedBytes: 0, totalBytes: 0, message: null });
    });
    await page.getByRole('button', { name: 'Выйти' }).click();
    await page.getByRole('heading', { name: 'Вход по нику' }).waitFor();
    await page.getByLabel('Никнейм').fill('Steve');
    await page.getByLabel('Пароль', { exact: true }).fill('wrong');
    await page.getByRole('button', { name: 'Войти и играть' }).click();
    // A refused sign-in: the note and an error toast; the tried form asks for the emptied password.
    await page.locator('.toast--error').getByText('Неверный ник или пароль.').waitFor();
    expect(await page.getByRole('alert').allTextContents()).toStrictEqual(['Введите пароль.', 'Неверный ник или пароль.']);
    await page.screenshot({ path: join(screenshotDir, `surfaces-signin-refused-${uiStyle}-${drawing}.png`) });
    await expectClean(problems);
    await page.close();
  });
});

/**
 * Presses Tab through the screen's controls (the rail and title bar included)
 * and names every one whose look does not change when it takes the keyboard
 * focus: no outline, and no new shadow or border on it or its two parents.
 * A range slider is left out: its ring is on the thumb, which computed styles do not show.
 */
async function controlsWithoutRing(page: Page, screen: string): Promise<{ missing: string[]; reached: string[] }> {
  // In the page: the focused control's id (given on first sight), name and look, focused and at rest.
  const inspect = () =>
    page.evaluate(async () => {
      const el = document.activeElement as HTMLElement | null;
      if (!el || el === document.body || (el as HTMLInputElement).type === 'range') return null;
      const lookOf = () =>
        [el, el.parentElement, el.parentElement?.parentElement]
          .filter((e): e is HTMLElement => !!e)
          .map((e) => {
            const s = getComputedStyle(e);
            const outline = s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0 ? `${s.outlineWidth} ${s.outlineColor}` : '';
            return `${outline}|${s.boxShadow}|${s.borderColor}`;
          });
      const w = window as unknown as { __zlTabs?: number };
      if (!el.dataset.zlTab) el.dataset.zlTab = String((w.__zlTabs = (w.__zlTabs ?? 0) + 1));
      const name = el.getAttribute('aria-label') || el.getAttribute('title') || el.textContent?.trim().slice(0, 40) || el.tagName;
      // A ring of the stylesheet's shows as soon as the control's and its parents'
      // transitions are run to their end; one that comes with the control's own
      // re-render and a spring of the script's (PLAY's glow) is read once the look
      // has stopped changing, waited for only then (on a busy machine a blurred page
      // draws a few frames a second, and a spring's first frames may not move yet).
      const settledLook = () => {
        for (const e of [el, el.parentElement, el.parentElement?.parentElement]) {
          for (const animation of e?.getAnimations() ?? []) {
            if (animation.effect?.getComputedTiming().iterations !== Infinity) animation.finish();
          }
        }
        return lookOf();
      };
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      // The look once it has kept still for three frames running (at most two seconds of frames).
      const stillLook = async () => {
        let look = settledLook().join('/');
        let still = 0;
        for (let n = 0; still < 3 && n < 120; n++) {
          await frame();
          const now = settledLook().join('/');
          still = now === look ? still + 1 : 0;
          look = now;
        }
        return settledLook();
      };
      const ringed = async (wait: boolean) => {
        const focused = wait ? await stillLook() : settledLook();
        el.blur();
        const resting = wait ? await stillLook() : settledLook();
        el.focus(); // back onto it as from the keyboard, so the next Tab goes on from here
        return focused[0]!.split('|')[0] !== '' || focused.some((s, k) => s !== resting[k]);
      };
      return {
        id: el.dataset.zlTab,
        name: `${el.tagName.toLowerCase()} «${name}»`,
        ringed: (await ringed(false)) || (await ringed(true)),
      };
    });

  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  const missing: string[] = [];
  const reached: string[] = [];
  const visited = new Set<string>();
  for (let i = 0; i < 80; i++) {
    await page.keyboard.press('Tab');
    const control = await inspect();
    if (!control) continue;
    if (visited.has(control.id!)) break;
    visited.add(control.id!);
    reached.push(control.name);
    if (!control.ringed) missing.push(`${screen}: ${control.name}`);
  }
  return { missing, reached };
}
