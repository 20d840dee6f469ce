// The gate's keyboard ring, the friends lists under the pointer, the PLAY
// block through its phases and the glass and space styles without a GPU, in chromium.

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

// The window's backdrop behind the screens: the aurora or the star sky, and the lower Halloween layer.
const backdropLayers = '.aurora, .space-sky, .halloween:not(.halloween--over)';

/**
 * How much of the backdrop shows through `surface`: its picture against the
 * same picture with the backdrop hidden, as the largest difference of one
 * colour channel. `inset` keeps rounded corners out.
 */
async function skyThrough(page: Page, surface: Locator, inset: number): Promise<number> {
  await surface.scrollIntoViewIfNeeded();
  await atRest(surface); // a fading surface would differ between the two pictures by itself
  const box = (await surface.boundingBox())!;
  const clip = { x: box.x + inset, y: box.y + inset, width: box.width - 2 * inset, height: box.height - 2 * inset };
  const backdrop = (shown: boolean) =>
    page.evaluate(
      ([selector, v]) => document.querySelectorAll<HTMLElement>(selector!).forEach((el) => el.style.setProperty('visibility', v!)),
      [backdropLayers, shown ? 'visible' : 'hidden'],
    );
  const withSky = await page.screenshot({ clip });
  await backdrop(false);
  const without = await page.screenshot({ clip });
  await backdrop(true);
  return largestDifference(withSky, without);
}

/** Whether `surface` is filled as a window with a GPU fills it: its background with the shell's mark and without. */
async function keepsItsFill(surface: Locator): Promise<boolean> {
  return surface.evaluate((el) => {
    const root = document.documentElement;
    const fill = () => {
      const s = getComputedStyle(el);
      return `${s.backgroundColor} ${s.backgroundImage}`;
    };
    const software = fill();
    root.removeAttribute('data-zl-drawing');
    const gpu = fill();
    root.setAttribute('data-zl-drawing', 'software');
    return software === gpu;
  });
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

  it.each(['glass', 'space'] as const)(
    'the %s style without a GPU: what blurs hides the backdrop; the rows and the shop teaser keep their fills',
    async (uiStyle) => {
      const admin = stage.fake.addUser({ nickname: 'ZarvoAdmin', role: 'admin' });
      // Enough rows to reach the lower corner's spider web.
      for (let i = 1; i <= 12; i++) stage.fake.addUser({ nickname: `Player${String(i).padStart(2, '0')}` });
      const native = new FakeNative({ settings: { uiStyle, halloween: true } });
      native.answer('sync_client', () => new Promise(() => undefined)); // the launch stays on, the console shown
      stage.signIn(native, admin);
      const { page, problems } = await openSignedIn(native, 'software');
      await page.emulateMedia({ reducedMotion: 'reduce' }); // a still backdrop, the same in both pictures
      // The sign-in screen leaves as Home comes in: its own pill goes with it.
      await screenSettled(page, 'home');
      const home = page.locator('.screen-layer[data-screen="home"]');
      await home.getByText('Клиент обновится автоматически').waitFor();
      const refresh = home.getByRole('button', { name: 'Обновить статус сервера' });
      await expect.poll(() => refresh.isEnabled()).toBe(true); // a button at rest, not dimmed
      await page.evaluate(() => document.fonts.ready);
      // A star is white on the dark sky: a near-opaque fill lets a few levels of it through.
      const faint = 12;
      const blurred: Array<[string, Locator, number]> = [
        ['the rail', page.locator('.rail'), 22],
        ['the server pill', home.locator('.server-pill'), 12],
        ['the ghost button beside it', refresh, 10],
        ['the play panel', home.locator('.glass').filter({ has: page.getByRole('button', { name: 'ИГРАТЬ' }) }), 26],
        ['the news card', home.locator('.home-card'), 22],
      ];
      const seen: Array<[string, number]> = [];
      const look = async () => {
        for (const [name, surface, inset] of blurred.splice(0)) seen.push([name, await skyThrough(page, surface, inset)]);
      };
      await look();
      const teaserKeepsItsFill = await keepsItsFill(home.locator('.home-shop'));

      await home.getByRole('button', { name: 'ИГРАТЬ' }).click();
      native.emit('mc://logs', Array.from({ length: 16 }, (_, i) => ({ stream: 'stdout', line: `[main/INFO]: line ${i + 1}` })));
      const consolePanel = home.locator('.glass').filter({ hasText: 'Консоль' });
      await consolePanel.getByText('16 строк').waitFor();
      blurred.push(['the console panel', consolePanel, 18]);
      await look();

      await goToScreen(page, 'Друзья', 'friends');
      const friends = page.locator('.screen-layer[data-screen="friends"]');
      await friends.getByRole('button', { name: 'Все игроки' }).click();
      const rows = friends.locator('.community-row');
      await rows.last().getByText('Player12').waitFor();
      blurred.push(['the header\'s ghost button', friends.getByRole('button', { name: 'Обновить список друзей' }), 10]);
      await look();
      const rowsKeepTheirFills = await Promise.all((await rows.all()).map(keepsItsFill));

      expect(seen.filter(([, through]) => through > faint)).toStrictEqual([]);
      expect({ teaserKeepsItsFill, rowsKeepTheirFills: rowsKeepTheirFills.every(Boolean) }).toStrictEqual({
        teaserKeepsItsFill: true,
        rowsKeepTheirFills: true,
      });
      await stage.expectClean(problems);
      await page.close();
    },
  );

  it('"Стоп" and the PLAY block stand still from the frame "Стоп" first shows to the end of the launch; idle Home keeps its layout', async () => {
    const native = new FakeNative({ settings: { halloween: false } });
    stage.signIn(native, stage.fake.addUser({ nickname: 'Steve' }));
    let finishSync: () => void = () => undefined;
    native.answer('sync_client', () => new Promise((resolve) => (finishSync = () => resolve({ downloaded: 3, removed: 0, verified: 37, skipped: 0 }))));
    native.launchStates = [
      { status: 'launching', message: 'Запуск Minecraft…', exitCode: null },
      { status: 'running', message: null, exitCode: null },
    ];
    const { page, problems } = await openSignedIn(native);
    await screenSettled(page, 'home');
    const home = page.locator('.screen-layer[data-screen="home"]');
    // The last sync's line is shown: it has to leave before the progress block comes in.
    native.emit('sync://progress', { phase: 'done', currentFile: null, completedFiles: 1, totalFiles: 1, downloadedBytes: 0, totalBytes: 0, message: null });
    const doneLine = home.getByText('Клиент обновлён');
    await doneLine.waitFor();
    await atRest(doneLine);
    const idle = () =>
      home.locator('.play-btn').evaluate((play) => {
        const panel = play.closest('.glass')!;
        return { panel: panel.getBoundingClientRect().height, below: panel.querySelector('.home-play__slot')!.getBoundingClientRect().height };
      });
    const idleBefore = await idle();

    // Every frame, in the page: where "Стоп", the PLAY button and their panel are, from the
    // first frame "Стоп" is there to the first one it is gone.
    await page.evaluate(() => {
      const w = window as unknown as { zlFrames: string[]; zlFramesDone: Promise<void> };
      w.zlFrames = [];
      const where = (el: Element) => {
        const r = el.getBoundingClientRect();
        return `${r.x},${r.y} ${r.width}x${r.height}`;
      };
      w.zlFramesDone = new Promise((done) => {
        const frame = () => {
          const stop = [...document.querySelectorAll('.screen-layer[data-screen="home"] button')].find((b) => b.textContent?.trim() === 'Стоп');
          if (!stop && w.zlFrames.length > 0) return done();
          if (stop) {
            const play = document.querySelector('.screen-layer[data-screen="home"] .play-btn')!;
            w.zlFrames.push(`Стоп ${where(stop)} | PLAY ${where(play)} | panel ${where(play.closest('.glass')!)}`);
          }
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
    });
    // Each step is held until the page has drawn it: a busy machine draws a few frames a second.
    const drawn = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await page.mouse.move(0, 300); // nothing under the pointer grows on hover
    await home.getByRole('button', { name: 'ИГРАТЬ' }).evaluate((el) => (el as HTMLElement).click());
    await home.getByRole('button', { name: 'Стоп' }).waitFor();
    await atRest(home.getByRole('progressbar')); // the done line has left and the progress block come in
    await drawn();
    const sync = { currentFile: null, completedFiles: 0, totalFiles: 0, downloadedBytes: 0, totalBytes: 0, message: null };
    native.emit('sync://progress', { ...sync, phase: 'checking' });
    await home.getByRole('progressbar', { name: 'Checking files' }).waitFor();
    await drawn();
    native.emit('sync://progress', { ...sync, phase: 'downloading', completedFiles: 3, totalFiles: 40, downloadedBytes: 1e6, totalBytes: 9e6 });
    await home.getByText('3 / 40 files').waitFor();
    await drawn();
    finishSync();
    await home.getByRole('progressbar', { name: 'Minecraft is running' }).waitFor();
    await drawn();
    native.emit('launch://state', { status: 'stopped', message: null, exitCode: 0 });
    await page.evaluate(() => (window as unknown as { zlFramesDone: Promise<void> }).zlFramesDone);
    const frames = await page.evaluate(() => (window as unknown as { zlFrames: string[] }).zlFrames);
    expect(frames.length).toBeGreaterThan(1);
    expect([...new Set(frames)]).toStrictEqual([frames[0]]);

    // Back at rest, the block under PLAY is as tall as before the launch.
    await expect.poll(idle).toStrictEqual(idleBefore);
    expect(idleBefore.below).toBe(34);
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
