import { existsSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  type Browser,
  type BundleServer,
  bundleDir,
  launchBrowser,
  prepareShellStub,
  serveBundle,
  watchProblems,
} from './harness';

if (!existsSync(join(bundleDir, 'gallery.html'))) {
  throw new Error(`no widget gallery in ${bundleDir}: run "npm run build:test" first`);
}

export const screenshotDir = join(import.meta.dirname, '..', '..', 'test-results');

// What the four ui styles must do to the same page.
const styleTable = [
  { style: 'glass', radius: '24px', blurs: true, aurora: true, sky: false, pixelFont: false },
  { style: 'flat', radius: '14px', blurs: false, aurora: false, sky: false, pixelFont: false },
  { style: 'pixel', radius: '0px', blurs: false, aurora: false, sky: false, pixelFont: true },
  { style: 'space', radius: '24px', blurs: true, aurora: false, sky: true, pixelFont: false },
] as const;

interface Looks {
  panelRadius: string;
  inlineRadius: string;
  panelBlur: string;
  buttonBlur: string;
  auroraShown: boolean;
  skyShown: boolean;
  h1Font: string;
  buttonFont: string;
  playFont: string;
}

function readLooks(page: Page): Promise<Looks> {
  return page.evaluate(() => {
    const css = (selector: string) => getComputedStyle(document.querySelector(selector)!);
    const blurOf = (selector: string) => {
      const s = css(selector) as CSSStyleDeclaration & { webkitBackdropFilter?: string };
      return s.backdropFilter || s.webkitBackdropFilter || 'none';
    };
    return {
      panelRadius: css('[data-gallery="headings"]').borderTopLeftRadius,
      inlineRadius: css('[data-gallery="panel-inline"]').borderTopLeftRadius,
      panelBlur: blurOf('[data-gallery="headings"]'),
      buttonBlur: blurOf('.glow-btn--subtle'),
      auroraShown: css('.aurora').display !== 'none',
      skyShown: css('.space-sky').display !== 'none',
      h1Font: css('h1').fontFamily,
      buttonFont: css('.glow-btn').fontFamily,
      playFont: css('.play-btn').fontFamily,
    };
  });
}

describe('the widget gallery in chromium under the production policy', () => {
  let server: BundleServer;
  let browser: Browser;

  beforeAll(async () => {
    await mkdir(screenshotDir, { recursive: true });
    server = await serveBundle(bundleDir);
    browser = await launchBrowser(server.origin);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  /** `clock`: the page's timers and frames run only as the test advances them. */
  async function open(query: string, reducedMotion: 'reduce' | 'no-preference' = 'no-preference', { clock = false } = {}) {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1120, height: 2100 });
    await page.emulateMedia({ reducedMotion });
    if (clock) {
      await page.clock.install({ time: 0 });
      await page.clock.pauseAt(1000);
    }
    await prepareShellStub(page);
    const problems = watchProblems(page);
    await page.goto(`${server.origin}/gallery.html?${query}`);
    await page.waitForSelector('[data-gallery="icons"]');
    await page.evaluate(() => document.fonts.ready);
    return { page, problems };
  }

  async function expectClean(problems: ReturnType<typeof watchProblems>) {
    expect(await problems()).toStrictEqual({ violations: [], consoleErrors: [], pageErrors: [] });
    expect(server.misses).toStrictEqual([]);
    expect(browser.outside).toStrictEqual([]);
  }

  it.each(styleTable)('draws the $style style', async (want) => {
    const { page, problems } = await open(`style=${want.style}`);
    const looks = await readLooks(page);

    expect(looks.panelRadius).toBe(want.radius);
    // A radius set inline on a panel gives way only to the pixel style's square corners.
    expect(looks.inlineRadius).toBe(want.style === 'pixel' ? '0px' : '20px');
    if (want.blurs) {
      expect(looks.panelBlur).toMatch(/blur/);
      expect(looks.buttonBlur).toMatch(/blur/);
    } else {
      expect(looks.panelBlur).toBe('none');
      expect(looks.buttonBlur).toBe('none');
    }
    expect(looks.auroraShown).toBe(want.aurora);
    expect(looks.skyShown).toBe(want.sky);
    for (const font of [looks.h1Font, looks.buttonFont, looks.playFont]) {
      expect(font.includes('Press Start 2P')).toBe(want.pixelFont);
    }

    await page.screenshot({ path: join(screenshotDir, `gallery-${want.style}.png`), animations: 'disabled' });
    await expectClean(problems);
    await page.close();
  });

  it('shows the Halloween decor and both logos', async () => {
    const { page, problems } = await open('style=glass&halloween=1');
    const decor = await page.evaluate(() => ({
      bats: document.querySelectorAll('.halloween--over .hw-bat').length,
      webs: document.querySelectorAll('.hw-web').length,
      spokes: document.querySelectorAll('.hw-web--tl path').length,
      rings: document.querySelectorAll('.hw-web--tl polyline').length,
      logos: [...document.querySelectorAll('img[alt="ZL"]')].map((img) => {
        const image = img as HTMLImageElement;
        return { loaded: image.complete && image.naturalWidth > 0, width: image.naturalWidth };
      }),
    }));
    expect(decor).toMatchObject({ bats: 3, webs: 2, spokes: 6, rings: 4 });
    expect(new Set(decor.logos.map((logo) => logo.width))).toStrictEqual(new Set([1254, 256]));
    expect(decor.logos.every((logo) => logo.loaded)).toBe(true);
    // Taken mid-flight: the bats with a head start are over the panels.
    await page.screenshot({ path: join(screenshotDir, 'gallery-halloween.png') });
    await expectClean(problems);
    await page.close();
  });

  it('pauses the decor in place while the window is idle', async () => {
    const { page } = await open('style=glass&halloween=1');
    const states = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.aurora__blob, .hw-bat')].map((el) => getComputedStyle(el).animationPlayState),
      );
    expect(new Set(await states())).toStrictEqual(new Set(['running']));

    const settled = () => page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.ready)).then(() => undefined));
    await settled();
    await page.evaluate(() => document.documentElement.classList.add('motion-idle'));
    await settled();
    expect(new Set(await states())).toStrictEqual(new Set(['paused']));
    // A paused bat keeps its frame: its animations' time stands still over the next frames.
    const batTimes = () =>
      page.evaluate(async () => {
        const times = () => document.querySelector('.hw-bat--1')!.getAnimations().map((a) => a.currentTime);
        const before = times();
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        return { before, after: times() };
      });
    const { before, after } = await batTimes();
    expect(before.length).toBeGreaterThan(0);
    expect(after).toStrictEqual(before);

    await page.evaluate(() => document.documentElement.classList.remove('motion-idle'));
    expect(new Set(await states())).toStrictEqual(new Set(['running']));
    await page.close();
  });

  it('with reduced motion hides the bats and stops the decor', async () => {
    const { page } = await open('style=space&halloween=1', 'reduce');
    const looks = await page.evaluate(() => ({
      bats: [...document.querySelectorAll('.hw-bat')].map((el) => getComputedStyle(el).display),
      blob: getComputedStyle(document.querySelector('.aurora__blob')!).animationName,
      stars: getComputedStyle(document.querySelector('.space-stars--a')!).animationName,
      fill: getComputedStyle(document.querySelector('.rail__pill') ?? document.body).transitionDuration,
    }));
    expect(new Set(looks.bats)).toStrictEqual(new Set(['none']));
    expect(looks.blob).toBe('none');
    expect(looks.stars).toBe('none');
    await page.screenshot({ path: join(screenshotDir, 'gallery-reduced-motion.png') });
    await page.close();
  });

  it.each(
    (['no-preference', 'reduce'] as const).flatMap((motion) => [0, 37, 100].map((value) => ({ motion, value }))),
  )('a bar that turns determinate ($motion motion) fills from its left edge to $value %', async ({ motion, value }) => {
    // The bar's motion runs on the page's frames, and the test moves its clock: the
    // sweep is caught mid-track however slowly the machine draws.
    const { page } = await open('style=glass', motion, { clock: true });
    const bar = page.locator('[data-gallery="switching-bar"]');
    const edges = () =>
      bar.evaluate((el) => {
        const track = el.querySelector('[role="progressbar"]')!.getBoundingClientRect();
        const inner = el.querySelector('[role="progressbar"] > div')!.getBoundingClientRect();
        return { left: Math.round(inner.left - track.left), right: Math.round(inner.right - track.left), width: track.width };
      });
    // Half of a sweep's 1.3 s: it has left its starting place (with reduced motion it stands at 30 %).
    await page.clock.runFor(650);
    const sweep = await edges();
    if (motion === 'reduce') expect(sweep.left).toBe(Math.round(sweep.width * 0.3));
    else expect(sweep.left).toBeGreaterThan(sweep.width * 0.2);

    await bar.getByRole('button', { name: `${value} %`, exact: true }).dispatchEvent('click');
    await expect.poll(() => bar.getByRole('progressbar').getAttribute('aria-valuenow')).toBe(String(value));
    await page.clock.runFor(3000); // the fill's spring settles
    const { left, right, width } = await edges();
    expect(left).toBe(0);
    expect(Math.abs(right - Math.round((width * value) / 100))).toBeLessThanOrEqual(1);
    if (value === 37) {
      await page.clock.resume();
      await bar.screenshot({ path: join(screenshotDir, `gallery-bar-37-${motion}.png`), animations: 'disabled' });
    }
    await page.close();
  });

  it('rings a button focused from the keyboard, not one pressed with the mouse', async () => {
    const { page } = await open('style=glass');
    const button = page.locator('.glow-btn--subtle').first();
    // The ring fades in and out, and the computed style only moves on when a frame
    // is drawn: with the decor running, chromium's software renderer draws this tall
    // page at about two frames a second. So the shadow is read once the fade is over.
    const shadow = () =>
      button.evaluate(async (el) => {
        const fading = () =>
          el.getAnimations().filter((a) => a instanceof CSSTransition && a.transitionProperty === 'box-shadow');
        for (let running = fading(); running.length > 0; running = fading()) {
          await Promise.allSettled(running.map((a) => a.finished));
        }
        return getComputedStyle(el).boxShadow;
      });
    await button.click();
    expect(await shadow()).not.toMatch(/0px 0px 0px 3px/);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Shift+Tab');
    await expect.poll(shadow).toMatch(/0px 0px 0px 3px/);
    await page.mouse.click(5, 600);
    await expect.poll(shadow).not.toMatch(/0px 0px 0px 3px/);
    await page.close();
  });

  it('recolours the primary button at once when the wheel picks a new accent', async () => {
    const { page, problems } = await open('style=glass');
    const button = page.locator('.glow-btn--primary').first();
    const before = await button.evaluate((el) => getComputedStyle(el).backgroundImage);

    // The wheel's right edge is hue 90 at full saturation.
    const wheel = page.getByRole('slider', { name: 'Цвет акцента лаунчера' }).first();
    const box = (await wheel.boundingBox())!;
    await page.mouse.click(box.x + box.width - 2, box.y + box.height / 2);

    await expect.poll(() => wheel.getAttribute('aria-valuetext')).toBe('Оттенок 90°, насыщенность 98%');
    const after = await button.evaluate((el) => getComputedStyle(el).backgroundImage);
    expect(after).not.toBe(before);
    const accent = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent-from').trim());
    expect(after).toContain(
      await page.evaluate((hex) => {
        const probe = document.createElement('i');
        probe.style.color = hex;
        document.body.append(probe);
        const rgb = getComputedStyle(probe).color;
        probe.remove();
        return rgb;
      }, accent),
    );
    await expectClean(problems);
    await page.close();
  });
});
