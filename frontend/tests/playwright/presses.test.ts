// The gate's keyboard ring, the friends lists under the pointer, the PLAY
// block through its phases and the space style without a GPU, in chromium.

import { beforeEach, describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { FakeNative } from '../fake/native';
import { type Drawing, atRest, everyLook, goToScreen, largestDifference, launcherStage, screenSettled } from './stage';

// Whether the focused control looks different from itself unfocused: its own
// outline or shadow, or (for a field) the box around it.
async function ringOf(page: Page) {
  // The look of the focused control, or of the one blurred below (focused again after).
  const look = (blurred: boolean) =>
    page.evaluate(async (blurred) => {
      const w = window as unknown as { zlStop: HTMLElement };
      const el = blurred ? w.zlStop : (document.activeElement as HTMLElement);
      // Read once the ring's own transition has run.
      await Promise.all([el, el.parentElement].flatMap((e) => e?.getAnimations() ?? []).map((a) => a.finished));
      const style = (e: Element | null) => {
        if (!e) return '';
        const s = getComputedStyle(e);
        return `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor} | ${s.boxShadow} | ${s.borderColor}`;
      };
      const label = el.getAttribute('aria-label') || (el as HTMLInputElement).labels?.[0]?.textContent || el.textContent || el.tagName;
      const out = { label: label.trim(), style: style(el) + style(el.parentElement) };
      if (blurred) el.focus();
      return out;
    }, blurred);
  const focused = await look(false);
  await page.evaluate(() => {
    const el = document.activeElement as HTMLElement;
    (window as unknown as { zlStop: HTMLElement }).zlStop = el;
    el.blur();
  });
  const unfocused = await look(true);
  return { label: focused.label, ring: focused.style !== unfocused.style };
}

/**
 * How much of the sky shows through `surface`: its picture against the same
 * picture with the sky hidden, as the largest difference of one colour channel.
 * `inset` keeps rounded corners out.
 */
async function skyThrough(page: Page, surface: Locator, inset: number): Promise<number> {
  await surface.scrollIntoViewIfNeeded();
  await atRest(surface); // a fading surface would differ between the two pictures by itself
  const box = (await surface.boundingBox())!;
  const clip = { x: box.x + inset, y: box.y + inset, width: box.width - 2 * inset, height: box.height - 2 * inset };
  const sky = (shown: boolean) =>
    page.evaluate((v) => document.querySelector<HTMLElement>('.space-sky')!.style.setProperty('visibility', v), shown ? 'visible' : 'hidden');
  const withSky = await page.screenshot({ clip });
  await sky(false);
  const without = await page.screenshot({ clip });
  await sky(true);
  return largestDifference(withSky, without);
}

describe('presses, focus and surfaces', () => {
  const stage = launcherStage();
  beforeEach(() => stage.fake.reset());
  const openSignedIn = (native: FakeNative, drawing: Drawing = 'gpu') =>
    stage.open(native, (page) => page.locator('.app-root').waitFor(), { drawing });

  it.each(everyLook)('every stop of the password gate shows its ring, Shift+Tab from the first field too ($uiStyle, $drawing)', async ({ uiStyle, drawing }) => {
    const native = new FakeNative({ settings: { halloween: false, uiStyle } });
    stage.signIn(native, stage.fake.addUser({ nickname: 'NoPass', password: null }));
    const { page, problems } = await openSignedIn(native, drawing);
    await page.getByRole('dialog', { name: 'Придумайте пароль для NoPass' }).waitFor();
    await expect.poll(async () => (await ringOf(page)).label).toBe('Пароль');
    const seen: Array<{ label: string; ring: boolean }> = [];
    for (const key of ['Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Tab', 'Tab']) {
      await page.keyboard.press(key);
      seen.push(await ringOf(page));
    }
    expect(seen.filter((stop) => !stop.ring)).toStrictEqual([]);
    await stage.expectClean(problems);
    await page.close();
  });

  it('the space style without a GPU: nothing of the sky shows sharp through panels, rows, the pill or the teaser', async () => {
    stage.fake.addUser({ nickname: 'Steve' });
    const admin = stage.fake.addUser({ nickname: 'ZarvoAdmin', role: 'admin' });
    const native = new FakeNative({ settings: { uiStyle: 'space', halloween: false } });
    stage.signIn(native, admin);
    const { page, problems } = await openSignedIn(native, 'software');
    await page.emulateMedia({ reducedMotion: 'reduce' }); // still stars, the same in both pictures
    // The sign-in screen leaves as Home comes in: its own pill goes with it.
    await screenSettled(page, 'home');
    const home = page.locator('.screen-layer[data-screen="home"]');
    await home.getByText('Клиент обновится автоматически').waitFor();
    await page.evaluate(() => document.fonts.ready);
    // A star is white on the dark sky: a near-opaque fill lets a few levels of it through.
    const faint = 12;
    const surfaces: Array<[string, Locator, number]> = [
      ['the server pill', home.locator('.server-pill'), 12],
      ['the shop teaser', home.locator('.home-shop'), 22],
      ['the play panel', home.locator('.glass').filter({ has: page.getByRole('button', { name: 'ИГРАТЬ' }) }), 26],
    ];
    const seen: Array<[string, boolean]> = [];
    for (const [name, surface, inset] of surfaces) seen.push([name, (await skyThrough(page, surface, inset)) <= faint]);
    await goToScreen(page, 'Друзья', 'friends');
    const friends = page.locator('.screen-layer[data-screen="friends"]');
    await friends.getByRole('button', { name: 'Все игроки' }).click();
    const row = friends.locator('[data-player="Steve"]');
    await row.waitFor();
    seen.push(['a player row', (await skyThrough(page, row, 14)) <= faint]);
    expect(seen.filter(([, clear]) => !clear)).toStrictEqual([]);
    await stage.expectClean(problems);
    await page.close();
  });

  it('"Стоп" stays where it is and the PLAY block keeps its height while the phase line changes', async () => {
    const native = new FakeNative({ settings: { halloween: false } });
    stage.signIn(native, stage.fake.addUser({ nickname: 'Steve' }));
    // The sync is held, so the phases below are the events alone.
    native.answer('sync_client', () => new Promise(() => undefined));
    const { page, problems } = await openSignedIn(native);
    await page.getByRole('button', { name: 'ИГРАТЬ' }).click();
    const stop = page.getByRole('button', { name: 'Стоп' });
    await stop.waitFor();
    const block = page.locator('.glass').filter({ has: page.getByRole('progressbar') });
    const sync = { currentFile: null, completedFiles: 0, totalFiles: 0, downloadedBytes: 0, totalBytes: 0, message: null };
    const phases: Array<[string, string, unknown]> = [
      ['Checking files', 'sync://progress', { ...sync, phase: 'checking' }],
      ['Downloading', 'sync://progress', { ...sync, phase: 'downloading', completedFiles: 3, totalFiles: 40, downloadedBytes: 1e6, totalBytes: 9e6 }],
      ['Installing runtime', 'launch://state', { status: 'installing', message: 'Installing the Java runtime java-runtime-delta for Minecraft 26.2 with a long explanation of what it does', exitCode: null }],
      ['Launching Minecraft', 'launch://state', { status: 'launching', message: null, exitCode: null }],
    ];
    const places: Array<[string, number, number, number]> = [];
    for (const [label, channel, payload] of phases) {
      native.emit(channel, payload);
      await block.getByRole('progressbar', { name: label }).waitFor();
      const [at, box] = [(await stop.boundingBox())!, (await block.boundingBox())!];
      places.push([label, Math.round(at.x), Math.round(at.y), Math.round(box.height)]);
    }
    const [, x, y, height] = places[0]!;
    expect(places).toStrictEqual(phases.map(([label]) => [label, x, y, height]));
    await stage.expectClean(problems);
    await page.close();
  });
});
