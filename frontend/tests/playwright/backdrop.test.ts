// Where the window draws without a GPU the shell marks the root
// (data-zl-drawing="software") and the aurora becomes a pre-blurred still.
// Chromium draws the live 100px blur exactly, so the two pictures are
// compared here pixel by pixel, in the default accent and in another one
// (without any aurora the backdrop differs by 7 on average and up to 46).

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { FakeNative } from '../fake/native';
import { launcherStage } from './stage';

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
