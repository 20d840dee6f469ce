// Where the window draws without a GPU the shell marks the root
// (data-zl-drawing="software") and the aurora becomes a pre-blurred still.
// Chromium draws the live 100px blur exactly, so the two pictures are
// compared here pixel by pixel, in the default accent and in another one
// (without any aurora the backdrop differs by 7 on average and up to 46).
// There too the star fields hold their first frame while the comet flies, and
// the pumpkin's face rests where the rail hides it.

import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { FakeNative } from '../fake/native';
import { largestDifference, launcherStage, screenshotDir } from './stage';

interface Difference {
  mean: number;
  max: number;
}

describe('the still aurora of a window drawn without a GPU', () => {
  const stage = launcherStage();
  let compare: Page;

  beforeAll(async () => {
    compare = await stage.browser.context.newPage();
  });
  afterAll(async () => {
    await compare?.close();
  });

  /** Mean and largest difference of two same-sized PNGs per colour channel (0-255). */
  async function difference(a: Buffer, b: Buffer): Promise<Difference> {
    return compare.evaluate(
      async ([left, right]: [string, string]) => {
        const pixels = async (data: string) => {
          const image = new Image();
          image.src = `data:image/png;base64,${data}`;
          await image.decode();
          const canvas = document.createElement('canvas');
          canvas.width = image.width;
          canvas.height = image.height;
          const context = canvas.getContext('2d')!;
          context.drawImage(image, 0, 0);
          return context.getImageData(0, 0, image.width, image.height).data;
        };
        const [p, q] = await Promise.all([pixels(left), pixels(right)]);
        let sum = 0;
        let max = 0;
        let count = 0;
        for (let i = 0; i < p.length; i += 4) {
          for (let c = 0; c < 3; c++) {
            const d = Math.abs(p[i + c]! - q[i + c]!);
            sum += d;
            max = Math.max(max, d);
            count++;
          }
        }
        return { mean: sum / count, max };
      },
      [a.toString('base64'), b.toString('base64')] as [string, string],
    );
  }

  /** The window's backdrop alone: every layer but the aurora and the lower Halloween layer hidden. */
  async function backdropOnly(page: Page) {
    await page.addStyleTag({
      content: '.app-root > :not(.aurora):not(.halloween) { visibility: hidden !important; }',
    });
  }

  it.each([
    ['the default accent, with the Halloween fog', { halloween: true }],
    ['a green accent', { halloween: false, accentHue: 150, accentSat: 70 }],
  ])('looks like the live blur in %s', async (_name, look) => {
    const native = new FakeNative({ settings: { uiStyle: 'glass', ...look } });
    const { page } = await stage.open(native, (p) => p.getByRole('heading', { name: 'Вход по нику' }).waitFor());
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await backdropOnly(page);
    const live = await page.screenshot();
    await page.evaluate(() => document.documentElement.setAttribute('data-zl-drawing', 'software'));
    const still = await page.screenshot();

    const filters = await page.evaluate(() =>
      [...document.querySelectorAll('.aurora__blob, .hw-fog')].map((e) => getComputedStyle(e).filter),
    );
    expect(filters.length).toBeGreaterThanOrEqual(3);
    expect(new Set(filters)).toStrictEqual(new Set(['none']));
    const diff = await difference(live, still);
    expect(diff.mean).toBeLessThan(1.5);
    expect(diff.max).toBeLessThan(10);
    await page.close();
  });
});

/** The page's endless loops on the elements `selector` matches, as the page reports them. */
async function loopsOf(page: Page, selector: string) {
  return page.evaluate(
    (sel) =>
      [...document.querySelectorAll(sel)].flatMap((el) =>
        el
          .getAnimations()
          .filter((a): a is CSSAnimation => a instanceof CSSAnimation && a.effect?.getTiming().iterations === Infinity)
          .map((a) => ({ name: a.animationName, held: getComputedStyle(el).animationPlayState, time: Number(a.currentTime) })),
      ),
    selector,
  );
}

/** Waits until the first loop on `selector` has moved on by more than `ms` from where it stood. */
async function movedOn(page: Page, selector: string, ms: number) {
  const start = (await loopsOf(page, selector))[0]!.time;
  await expect.poll(async () => (await loopsOf(page, selector))[0]!.time - start).toBeGreaterThan(ms);
}

describe('the decor without a GPU', () => {
  const stage = launcherStage();
  beforeEach(() => stage.fake.reset());

  it.each(['gpu', 'software'] as const)('the star fields twinkle only with a GPU; the comet flies either way (%s)', async (drawing) => {
    const native = new FakeNative({ settings: { uiStyle: 'space', halloween: false } });
    const { page } = await stage.open(native, (p) => p.getByRole('heading', { name: 'Вход по нику' }).waitFor(), { drawing });
    const fields = await loopsOf(page, '.space-stars');
    if (drawing === 'gpu') {
      expect(fields.map(({ name, held }) => ({ name, held }))).toStrictEqual([
        { name: 'space-twinkle', held: 'running' },
        { name: 'space-twinkle', held: 'running, running' },
        { name: 'space-drift', held: 'running, running' },
      ]);
      await movedOn(page, '.space-stars--a', 100);
    } else {
      expect(fields).toStrictEqual([]);
      const still = await page.evaluate(() =>
        [...document.querySelectorAll('.space-stars')].map((el) => {
          const s = getComputedStyle(el);
          return { opacity: s.opacity, positions: [...new Set(s.backgroundPosition.split(', '))] };
        }),
      );
      // Where their first frame leaves them: the second field's twinkle is still in its delay.
      expect(still).toStrictEqual([
        { opacity: '0.85', positions: ['0% 0%'] },
        { opacity: '0.6', positions: ['0% 0%'] },
      ]);
    }
    expect((await loopsOf(page, '.space-comet')).map(({ name, held }) => ({ name, held }))).toStrictEqual([
      { name: 'space-comet', held: 'running' },
    ]);
    await movedOn(page, '.space-comet', 100);
    await page.close();
  });

  it('the still sky is the live sky at its first frame', async () => {
    const native = new FakeNative({ settings: { uiStyle: 'space', halloween: false } });
    const { page } = await stage.open(native, (p) => p.getByRole('heading', { name: 'Вход по нику' }).waitFor());
    // The star fields alone: the planet's ring is antialiased a little differently once nothing above it animates.
    await page.addStyleTag({
      content: '.app-root > :not(.space-sky), .space-planet, .space-comet { visibility: hidden !important; }',
    });
    await page.evaluate(() =>
      document.querySelectorAll('.space-sky *').forEach((el) =>
        el.getAnimations().forEach((a) => {
          a.pause();
          a.currentTime = 0;
        }),
      ),
    );
    const live = await page.screenshot({ path: join(screenshotDir, 'backdrop-space-live.png') });
    await page.evaluate(() => document.documentElement.setAttribute('data-zl-drawing', 'software'));
    expect(await page.locator('.space-stars').evaluateAll((els) => els.flatMap((el) => el.getAnimations()))).toStrictEqual([]);
    const still = await page.screenshot({ path: join(screenshotDir, 'backdrop-space-still.png') });
    // Drawn into one layer with the background, where the live fields have layers of their
    // own, a pixel may round one or two levels apart; a star at another opacity or place is
    // a hundred levels off.
    expect(largestDifference(live, still)).toBeLessThanOrEqual(2);
    await page.addStyleTag({ content: '.space-stars { visibility: hidden !important; }' });
    expect(largestDifference(still, await page.screenshot())).toBeGreaterThan(100);
    await page.close();
  });

  // The pumpkin's face lies wholly under the rail, whose fill is opaque or
  // its blur's stand-in there, in every style and at every window size.
  it.each([
    { name: 'under the rail, without a GPU', signedIn: true, drawing: 'software', flickers: false },
    { name: 'under the rail, with a GPU', signedIn: true, drawing: 'gpu', flickers: true },
    { name: 'on the sign-in screen, without a GPU', signedIn: false, drawing: 'software', flickers: true },
  ] as const)('the pumpkin flickers only where it is seen: $name', async ({ signedIn, drawing, flickers }) => {
    const native = new FakeNative({ settings: { uiStyle: 'glass', halloween: true } });
    if (signedIn) stage.signIn(native, stage.fake.addUser({ nickname: 'Steve' }));
    const { page } = await stage.open(
      native,
      (p) => (signedIn ? p.locator('.rail').waitFor() : p.getByRole('heading', { name: 'Вход по нику' }).waitFor()),
      { drawing },
    );
    if (signedIn) {
      for (const size of [{ width: 1000, height: 660 }, { width: 1600, height: 1000 }]) {
        await page.setViewportSize(size);
        const hidden = await page.evaluate(() => {
          const face = document.querySelector('.hw-pumpkin__face')!.getBoundingClientRect();
          const rail = document.querySelector('.rail')!.getBoundingClientRect();
          const radius = 22;
          const inside = (x: number, y: number) => {
            const cx = Math.min(Math.max(x, rail.left + radius), rail.right - radius);
            const cy = Math.min(Math.max(y, rail.top + radius), rail.bottom - radius);
            return x >= rail.left && x <= rail.right && y >= rail.top && y <= rail.bottom && Math.hypot(x - cx, y - cy) <= radius;
          };
          return [face.left, face.right].every((x) => [face.top, face.bottom].every((y) => inside(x, y)));
        });
        expect({ size, hidden }).toStrictEqual({ size, hidden: true });
      }
    }
    const [face] = await loopsOf(page, '.hw-pumpkin__face');
    expect(face!.name).toBe('hw-flicker');
    expect(face!.held).toBe(flickers ? 'running' : 'paused');
    // Measured against the bats, which take the same steps.
    await movedOn(page, '.hw-bat--1', 300);
    const after = (await loopsOf(page, '.hw-pumpkin__face'))[0]!.time;
    if (flickers) expect(after).toBeGreaterThan(face!.time);
    else expect(after).toBe(face!.time);
    await page.close();
  });
});
