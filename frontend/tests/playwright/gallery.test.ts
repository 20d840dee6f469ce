import { existsSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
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
import { readPng } from '../fake/png';
import { drawInSoftware } from './stage';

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

/** How far two pictures of one size differ: the most any channel is off, and the share of pixels off by more than `level`. */
function compareImages(one: Buffer, two: Buffer, level: number): { most: number; off: number } {
  const [a, b] = [readPng(one), readPng(two)];
  let [most, off] = [0, 0];
  for (let i = 0; i < a.rgba.length; i += 4) {
    const pixel = Math.max(...[0, 1, 2].map((c) => Math.abs(a.rgba[i + c]! - b.rgba[i + c]!)));
    most = Math.max(most, pixel);
    if (pixel > level) off++;
  }
  return { most, off: off / (a.rgba.length / 4) };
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
  /** `software`: the root carries the shell's mark of a window drawn without a GPU. */
  async function open(
    query: string,
    reducedMotion: 'reduce' | 'no-preference' = 'no-preference',
    { clock = false, software = false } = {},
  ) {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1120, height: 2100 });
    await page.emulateMedia({ reducedMotion });
    if (software) await drawInSoftware(page);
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

  it('holds every endless loop in its frame while the window is idle, but the indicators of work in progress', async () => {
    const { page } = await open('style=glass&halloween=1');
    // Every endless animation on the page, read after two frames: its name (a
    // loop run from script has none), whether it shows work, its state and time.
    const loops = () =>
      page.evaluate(async () => {
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        return document
          .getAnimations()
          .filter((a) => a.effect?.getTiming().iterations === Infinity)
          .map((a) => {
            const target = (a.effect as KeyframeEffect).target as Element;
            return {
              name: a instanceof CSSAnimation ? a.animationName : 'script',
              work: target.matches('.play-btn .spinner__turn, .play-btn__band, [role="progressbar"] > div:not([data-fill])'),
              state: a.playState,
              time: Number(a.currentTime),
            };
          });
      });
    const setRoot = (classes: string[]) =>
      page.evaluate((want) => {
        const root = document.documentElement;
        for (const c of ['motion-idle', 'motion-work']) root.classList.toggle(c, want.includes(c));
      }, classes);

    const running = await loops();
    expect(new Set(running.map((l) => l.name))).toStrictEqual(
      new Set([
        'aurora-a', 'aurora-b', 'aurora-c', 'hw-fly', 'hw-flap', 'hw-flicker', 'spinner-turn', 'play-glow-a',
        'play-glow-b', 'play-sheen', 'play-band', 'progress-sweep', 'progress-sheen', 'pill-ring',
      ]),
    );
    expect(new Set(running.map((l) => l.state))).toStrictEqual(new Set(['running']));

    // No loop is run from script: once the springs of the first render are over,
    // nothing on the page is restyled frame by frame, idle or not.
    const restyled = () =>
      page.evaluate(async () => {
        const seen: string[] = [];
        const watcher = new MutationObserver((records) => records.forEach((r) => seen.push((r.target as Element).className)));
        watcher.observe(document.body, { subtree: true, attributes: true, attributeFilter: ['style'] });
        for (let i = 0; i < 6; i++) await new Promise((r) => requestAnimationFrame(r));
        watcher.disconnect();
        return seen;
      });
    await expect.poll(restyled).toStrictEqual([]);

    // Idle: every loop stands still.
    await setRoot(['motion-idle']);
    expect(await restyled()).toStrictEqual([]);
    const held = await loops();
    expect((await loops()).map((l) => l.time)).toStrictEqual(held.map((l) => l.time));
    expect(new Set(held.map((l) => l.state))).toStrictEqual(new Set(['paused']));

    // Idle while a sync or an install works: its spinner, band and bar move on, nothing else.
    await setRoot(['motion-idle', 'motion-work']);
    const before = await loops();
    const after = await loops();
    for (const [k, loop] of after.entries()) {
      expect({ name: loop.name, work: loop.work, moved: loop.time !== before[k]!.time }).toStrictEqual({
        name: loop.name,
        work: loop.work,
        moved: loop.work,
      });
    }
    expect(new Set(after.filter((l) => l.work).map((l) => l.name))).toStrictEqual(
      new Set(['play-band', 'progress-sweep', 'spinner-turn']),
    );

    // Back in use: each loop goes on from where it stood.
    await setRoot([]);
    const resumed = await loops();
    for (const [k, loop] of resumed.entries()) {
      expect(loop.state).toBe('running');
      expect(loop.time).toBeGreaterThanOrEqual(after[k]!.time);
    }
    await expect.poll(async () => (await loops()).every((loop, k) => loop.time > after[k]!.time)).toBe(true);
    await page.close();
  });

  it('PLAY\'s glow and sheen and the status ring look at fixed times as the plain values draw them', async () => {
    const { page } = await open('style=glass');
    const play = page.locator('.play-btn').first();
    const pill = page.locator('.server-pill').last();
    await play.scrollIntoViewIfNeeded();
    // Every animation of the page stops: the pictures differ only in what is compared.
    // The plain values: the button's own breathing shadow, the sheen moved by its
    // left edge, the dot's ring, each at the same time as the layers.
    await page.addStyleTag({
      content: `
        @keyframes plain-glow {
          0%, 100% { box-shadow: 0 16px 44px -14px rgba(124,58,237,0.5); }
          50% { box-shadow: 0 22px 66px -12px rgba(168,85,247,0.6); }
        }
        @keyframes plain-sheen { 0% { left: -60%; } 73.913%, 100% { left: 320%; } }
        @keyframes plain-ring { from { transform: scale(1); opacity: 0.55; } to { transform: scale(2.4); opacity: 0; } }
        .plain-glow { animation: plain-glow 2.6s ease-in-out infinite paused !important; }
        .plain-sheen { position: absolute; top: 0; bottom: 0; width: 35%; transform: skewX(-18deg);
          background: linear-gradient(90deg, transparent, rgba(255,255,255,0.45), transparent);
          animation: plain-sheen 4.6s ease-in-out infinite paused; }
        .plain-ring { position: absolute; inset: 0; border-radius: 50%; background: #34d399; animation: plain-ring 1.8s ease-out infinite paused; }
        .plain :is(.play-btn__glow--a, .play-btn__glow--b, .play-btn__sheen, .server-pill__ring) { visibility: hidden; }`,
    });
    const at = (ms: number) =>
      page.evaluate(
        (t) =>
          document.getAnimations().forEach((a) => {
            a.pause();
            a.currentTime = t;
          }),
        ms,
      );
    const pictureOf = async (box: { x: number; y: number; width: number; height: number }, margin: number) =>
      page.screenshot({ clip: { x: box.x - margin, y: box.y - margin, width: box.width + 2 * margin, height: box.height + 2 * margin } });
    const playBox = (await play.boundingBox())!;
    const ringBox = (await pill.locator('.server-pill__ring').locator('..').boundingBox())!;
    const plain = (on: boolean) =>
      page.evaluate((on) => {
        const button = document.querySelector('.play-btn')!;
        const dot = document.querySelectorAll('.server-pill__ring')[0]!.parentElement!;
        document.body.classList.toggle('plain', on);
        button.classList.toggle('plain-glow', on);
        if (on) {
          const sheen = document.createElement('span');
          sheen.className = 'plain-sheen';
          button.querySelector('.play-btn__clip')!.append(sheen);
          const ring = document.createElement('span');
          ring.className = 'plain-ring';
          dot.prepend(ring);
        } else {
          document.querySelectorAll('.plain-sheen, .plain-ring').forEach((e) => e.remove());
        }
      }, on);

    // The share of pixels off by more than a few levels: the shapes' antialiased
    // edges may differ by a level or two wherever a layer is moved by transform.
    const offShare = (one: Buffer, two: Buffer) => compareImages(one, two, 8).off;
    const differences: Record<string, number[]> = { play: [], ring: [] };
    // Both shadows, the way between them, and the sheen crossing the button.
    for (const ms of [0, 420, 650, 1000, 1300, 1950]) {
      await at(ms);
      const [layersPlay, layersRing] = [await pictureOf(playBox, 90), await pictureOf(ringBox, 12)];
      await plain(true);
      await at(ms);
      const [plainPlay, plainRing] = [await pictureOf(playBox, 90), await pictureOf(ringBox, 12)];
      await plain(false);
      differences.play!.push(offShare(layersPlay, plainPlay));
      differences.ring!.push(offShare(layersRing, plainRing));
    }
    expect(Math.max(...differences.play!), JSON.stringify(differences)).toBeLessThan(0.005);
    expect(Math.max(...differences.ring!), JSON.stringify(differences)).toBeLessThan(0.005);
    await page.close();
  });

  it('without a GPU PLAY\'s glow is drawn once into images that look at fixed times as its live shadows, whatever the pill\'s width', async () => {
    const { page } = await open('style=glass', 'no-preference', { software: true });
    // Idle, two breathing layers and the running glow waiting unseen; busy, the running
    // glow alone. Their lines give the three pills three widths.
    const buttons = [
      { layers: 3, times: [0, 650, 1300] }, // each breathing shadow alone, and halfway between them
      { layers: 1, times: [0] },
      { layers: 1, times: [0] },
    ];
    const widths: number[] = [];
    const differences: { button: number; ms: number; most: number; off: number }[] = [];
    for (const [button, { layers: count, times }] of buttons.entries()) {
      const play = page.locator('.play-btn-wrap').nth(button);
      await play.scrollIntoViewIfNeeded();
      // The pills beside it stay out of its pictures.
      await page.locator('.play-btn-wrap').evaluateAll((all, shown) => all.forEach((w, k) => ((w as HTMLElement).style.visibility = k === shown ? '' : 'hidden')), button);
      const layers = play.locator('.play-btn__glow');
      await expect.poll(() => layers.evaluateAll((all) => all.map((l) => l.hasAttribute('data-drawn')))).toStrictEqual(Array(count).fill(true));
      expect(await layers.evaluateAll((all) => all.map((l) => getComputedStyle(l).boxShadow))).toStrictEqual(Array(count).fill('none'));
      // Every animation holds at the time asked: the pictures differ only in how the glow is drawn.
      const at = (ms: number) =>
        page.evaluate((t) => {
          for (const a of document.getAnimations()) {
            a.pause();
            a.currentTime = t;
          }
        }, ms);
      const live = (on: boolean) =>
        layers.evaluateAll((all, on) => all.forEach((l) => l.toggleAttribute('data-drawn', !on)), on);
      const box = (await play.boundingBox())!;
      widths.push(Math.round(box.width));
      const margin = 90;
      const picture = () =>
        page.screenshot({ clip: { x: box.x - margin, y: box.y - margin, width: box.width + 2 * margin, height: box.height + 2 * margin } });
      for (const ms of times) {
        await at(ms);
        const images = await picture();
        await live(true);
        await at(ms);
        const shadows = await picture();
        await live(false);
        differences.push({ button, ms, ...compareImages(images, shadows, 3) });
      }
    }
    expect(new Set(widths).size, JSON.stringify(widths)).toBe(3);
    // A blur is drawn by its own approximation on each road: a level or two apart at most, almost nowhere more.
    expect(differences.filter((d) => d.most > 6 || d.off > 0.002)).toStrictEqual([]);
    await page.close();
  });

  it.each(['glass', 'space'])(
    'without a GPU a %s panel carries its outer shadows drawn once into an image that looks as the live ones',
    async (style) => {
      const { page } = await open(`style=${style}`, 'no-preference', { software: true });
      const panel = page.locator('[data-gallery="panel-inline"]');
      await panel.scrollIntoViewIfNeeded();
      await expect.poll(() => panel.evaluate((p) => p.hasAttribute('data-shadow-drawn')), { timeout: 10_000 }).toBe(true);
      // Only the inset shadows are left to the stylesheet.
      const left = await panel.evaluate((p) => getComputedStyle(p).boxShadow);
      expect(left.split(/,(?![^(]*\))/).every((s) => s.includes('inset')), left).toBe(true);
      const box = (await panel.boundingBox())!;
      const margin = 80;
      const picture = async (drawn: boolean) => {
        await panel.evaluate((p, on) => p.toggleAttribute('data-shadow-drawn', on), drawn);
        return page.screenshot({
          clip: { x: box.x - margin, y: box.y - margin, width: box.width + 2 * margin, height: box.height + 2 * margin },
        });
      };
      // Like the live shadow, the image overflows as ink: no scroller around the panel grows by it.
      const scrollers = (drawn: boolean) =>
        panel.evaluate((p, on) => {
          p.toggleAttribute('data-shadow-drawn', on);
          const sizes: string[] = [];
          for (let e = p.parentElement; e; e = e.parentElement) sizes.push(`${e.scrollWidth}x${e.scrollHeight}`);
          return sizes;
        }, drawn);
      expect(await scrollers(true)).toStrictEqual(await scrollers(false));
      // The shadows are compared over the backdrop alone: a star of the sky lit
      // at a shadow's faint far edge shows each road's own blur the most.
      await page.addStyleTag({ content: '.space-sky { visibility: hidden; }' });
      const [drawn, live] = [await picture(true), await picture(false)];
      await writeFile(join(screenshotDir, `panel-shadow-${style}-drawn.png`), drawn);
      await writeFile(join(screenshotDir, `panel-shadow-${style}-live.png`), live);
      const difference = compareImages(drawn, live, 3);
      // A blur is drawn by its own approximation on each road: a level or two apart at most, almost nowhere more.
      expect(difference.most <= 6 && difference.off <= 0.002, JSON.stringify(difference)).toBe(true);
      await page.close();
    },
  );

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
    // The fill's spring runs on the page's frames, and the test moves its clock;
    // the sweep is the stylesheet's, held mid-track through the page's animations.
    const { page } = await open('style=glass', motion, { clock: true });
    const bar = page.locator('[data-gallery="switching-bar"]');
    const edges = () =>
      bar.evaluate((el) => {
        const track = el.querySelector('[role="progressbar"]')!.getBoundingClientRect();
        const inner = el.querySelector('[role="progressbar"] > div')!.getBoundingClientRect();
        return { left: Math.round(inner.left - track.left), right: Math.round(inner.right - track.left), width: track.width };
      });
    // Half of a sweep's 1.3 s: it has left its starting place (with reduced motion it stands at 30 %).
    await bar.evaluate((el) =>
      el.querySelector('[role="progressbar"] > div')!.getAnimations().forEach((a) => {
        a.pause();
        a.currentTime = 650;
      }),
    );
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

  it.each(['reduce', 'no-preference'] as const)('PLAY\'s focus shadow with %s motion: at once only when reduced', async (motion) => {
    // The page's frames run only as the test moves its clock: one frame after the
    // focus, a spring has only begun, an instant change is done.
    const { page } = await open('style=glass', motion, { clock: true });
    const play = page.locator('.play-btn').first();
    await play.scrollIntoViewIfNeeded();
    const shadow = () => play.evaluate((el) => getComputedStyle(el).boxShadow);
    // A focus moved by a key press, as a Tab gives it.
    await play.evaluate((el) => {
      el.setAttribute('data-zl-key-focus', '');
      (el as HTMLElement).focus();
    });
    await page.clock.runFor(17);
    const first = await shadow();
    await page.clock.runFor(3000);
    const settled = await shadow();
    expect(settled).toMatch(/0px 0px 0px 4px/);
    if (motion === 'reduce') expect(first).toBe(settled);
    else expect(first).not.toBe(settled);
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
