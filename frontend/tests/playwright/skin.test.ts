import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page, Route } from 'playwright-core';
import { pngDataUrl, writePng, type Rgba } from '../fake/png';
import { startFakeBackend, type FakeBackend } from '../backend/server.mjs';
import {
  type Browser,
  type BundleServer,
  bundleBackendOrigin,
  bundleDir,
  launchBrowser,
  prepareShellStub,
  routeBackend,
  serveBundle,
  watchProblems,
} from './harness';

const red: Rgba = [220, 30, 30, 255];
const blue: Rgba = [30, 60, 220, 255];
const green: Rgba = [30, 200, 60, 255];
const yellow: Rgba = [240, 220, 40, 255];
const purple: Rgba = [150, 40, 200, 255];
const grey: Rgba = [90, 90, 90, 255];

const inside = (x: number, y: number, sx: number, sy: number, w: number, h: number) =>
  x >= sx && x < sx + w && y >= sy && y < sy + h;

/** A skin whose parts carry telling colours; `overlay` fills the head overlay (opaque or see-through). */
export function skin(height: 32 | 64, overlay: Rgba | undefined): Buffer {
  return writePng(64, height, (x, y) => {
    if (inside(x, y, 8, 8, 8, 8)) return red; // head
    if (inside(x, y, 40, 8, 8, 8)) return overlay; // head overlay
    if (inside(x, y, 44, 20, 1, 12)) return green; // right arm, its outer column
    if (inside(x, y, 45, 20, 3, 12)) return yellow; // right arm, the rest
    if (inside(x, y, 36, 52, 4, 12)) return purple; // left arm (modern)
    if (inside(x, y, 20, 20, 8, 12)) return grey; // body
    return undefined;
  });
}

const scale = 4;

describe('the skin view in chromium', () => {
  let server: BundleServer;
  let browser: Browser;
  let page: Page;
  let fake: FakeBackend;

  beforeAll(async () => {
    fake = await startFakeBackend({ port: 0 });
    server = await serveBundle(bundleDir);
    browser = await launchBrowser(server.origin);
    await routeBackend(browser, fake.origin);
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 1120, height: 2100 });
    await prepareShellStub(page);
    await page.goto(`${server.origin}/gallery.html`);
    await page.waitForSelector('[data-skin-lab] canvas');
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
    await fake?.close();
  });

  const show = (detail: { src: string | null; model?: string }) =>
    page.evaluate((d) => window.dispatchEvent(new CustomEvent('skinlab', { detail: { model: 'classic', scale: 4, ...d } })), detail);

  /** The colour drawn at texture pixel (x, y) of the 16x32 grid, or null while the canvas is blank there. */
  const pixel = (x: number, y: number) =>
    page.evaluate(
      ([px, py, s]) => {
        const canvas = document.querySelector('[data-skin-lab] canvas') as HTMLCanvasElement;
        const data = canvas.getContext('2d')!.getImageData(px! * s! + s! / 2, py! * s! + s! / 2, 1, 1).data;
        return data[3] === 0 ? null : [data[0], data[1], data[2], data[3]];
      },
      [x, y, scale],
    );

  async function drawn(src: string, model = 'classic') {
    await show({ src: null });
    await expect.poll(() => pixel(5, 1)).toBeNull();
    await show({ src, model });
    await expect.poll(() => pixel(5, 10)).not.toBeNull(); // the body is drawn
  }

  it('a 64x32 skin mirrors the right limbs and draws no overlay, not even the head one', async () => {
    await drawn(pngDataUrl(skin(32, blue)));
    expect(await pixel(5, 1)).toStrictEqual(red);
    // right arm at columns 0..3: its outer column first
    expect(await pixel(0, 10)).toStrictEqual(green);
    expect(await pixel(3, 10)).toStrictEqual(yellow);
    // the left arm is the right one flipped: outer column last
    expect(await pixel(15, 10)).toStrictEqual(green);
    expect(await pixel(12, 10)).toStrictEqual(yellow);
  });

  it.each([
    { label: 'an opaque overlay hides the base', overlay: blue, head: blue },
    { label: 'a see-through overlay shows the base', overlay: undefined, head: red },
  ])('64x64: $label', async ({ overlay, head }) => {
    await drawn(pngDataUrl(skin(64, overlay)));
    expect(await pixel(5, 1)).toStrictEqual(head);
    expect(await pixel(12, 10)).toStrictEqual(purple);
  });

  it('slim arms are three wide and the right arm moves one column in', async () => {
    await drawn(pngDataUrl(skin(64, undefined)), 'slim');
    expect(await pixel(0, 10)).toBeNull();
    expect(await pixel(1, 10)).toStrictEqual(green);
    expect(await pixel(3, 10)).toStrictEqual(yellow);
    expect(await pixel(14, 10)).toStrictEqual(purple);
    expect(await pixel(15, 10)).toBeNull();
  });

  it('a back-end skin draws untainted, and a superseded one never draws', async () => {
    const slowUrl = `${bundleBackendOrigin}/skins/slow.png`;
    const fastUrl = `${bundleBackendOrigin}/skins/fast.png`;
    fake.putImage('/skins/slow.png', skin(64, blue));
    fake.putImage('/skins/fast.png', skin(64, undefined));
    let releaseSlow: (() => void) | undefined;
    // The first image is held back until the second has been drawn.
    await browser.context.route(slowUrl, async (route: Route) => {
      await new Promise<void>((resolve) => (releaseSlow = resolve));
      await route.fallback();
    });
    const problems = watchProblems(page);

    await show({ src: null });
    await show({ src: slowUrl });
    await expect.poll(() => releaseSlow !== undefined).toBe(true);
    await show({ src: fastUrl });
    await expect.poll(() => pixel(5, 1)).toStrictEqual(red);

    const slowDone = page.waitForEvent('requestfinished', (request) => request.url() === slowUrl);
    releaseSlow!();
    await slowDone;
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    expect(await pixel(5, 1)).toStrictEqual(red);
    expect((await problems()).pageErrors).toStrictEqual([]);
  });

  it('shows its placeholders for no skin and for one that does not load', async () => {
    const labs = page.locator('[data-skin-lab]');
    await expect.poll(() => labs.getByText('Скина пока нет').count()).toBeGreaterThan(0);
    await expect.poll(() => labs.getByText('Не удалось загрузить скин').count()).toBe(1);
    expect(await labs.getByRole('img', { name: 'Скин не выбран' }).count()).toBeGreaterThan(0);
  });
});
