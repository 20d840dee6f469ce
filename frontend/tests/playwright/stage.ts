// The set-up the whole-page tests share: the built bundle, a chromium that may
// reach only it, and the fake back end the page's requests are routed to. Call
// launcherStage() inside a describe block; it starts everything before the
// block's tests and closes it after them.

import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, expect } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { startFakeBackend, type FakeBackend } from '../backend/server.mjs';
import type { FakeUser } from '../backend/state.mjs';
import type { UiStyle } from '../../src/core/nativeTypes';
import { type FakeNative, serveBackend } from '../fake/native';
import { readPng } from '../fake/png';
import { type Browser, type BundleServer, bundleDir, connectNative, launchBrowser, routeBackend, serveBundle, watchProblems } from './harness';

export const screenshotDir = join(import.meta.dirname, '..', '..', 'test-results');
export const styles: UiStyle[] = ['glass', 'flat', 'pixel', 'space'];

export type Problems = ReturnType<typeof watchProblems>;
export type Drawing = 'gpu' | 'software';
export const drawings: Drawing[] = ['gpu', 'software'];
/** Every style, drawn with and without a GPU. */
export const everyLook = styles.flatMap((uiStyle) => drawings.map((drawing) => ({ uiStyle, drawing })));

/** The largest difference of one colour channel between two pictures of the same size. */
export function largestDifference(a: Buffer, b: Buffer): number {
  const [one, two] = [readPng(a), readPng(b)];
  expect([one.width, one.height]).toStrictEqual([two.width, two.height]);
  let most = 0;
  for (let i = 0; i < one.rgba.length; i++) most = Math.max(most, Math.abs(one.rgba[i]! - two.rgba[i]!));
  return most;
}

/** What a window without a GPU does before the page's scripts: the shell's mark, and backdrop filters that draw nothing. */
export async function drawInSoftware(page: Page) {
  await page.addInitScript(() => {
    // The root may not exist yet this early: mark it the moment it does.
    const mark = () => document.documentElement?.setAttribute('data-zl-drawing', 'software');
    if (document.documentElement) mark();
    else new MutationObserver((_, watcher) => document.documentElement && (mark(), watcher.disconnect())).observe(document, { childList: true });
    const noBackdrop = new CSSStyleSheet();
    noBackdrop.replaceSync('*, *::before, *::after { -webkit-backdrop-filter: none !important; backdrop-filter: none !important; }');
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, noBackdrop];
  });
}

/**
 * Waits until `screen` is the only screen layer and its entrance has ended: the
 * page's own animations are awaited, however slowly the machine draws them.
 */
export async function screenSettled(page: Page, screen: string) {
  await page.evaluate(async (want) => {
    for (;;) {
      const layers = [...document.querySelectorAll<HTMLElement>('.screen-layer')];
      await Promise.all(layers.flatMap((layer) => layer.getAnimations()).map((a) => a.finished.catch(() => undefined)));
      if (layers.length === 1 && layers[0]!.dataset.screen === want) return;
      // The leaving screen goes once its fade has ended; the next frame shows the rest.
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
  }, screen);
}

/**
 * Waits until an element the motion library brings in stands at rest: it and
 * its parents fully opaque and neither moved nor scaled, and every progress
 * fill inside it at its value.
 */
export async function atRest(element: Locator) {
  await expect
    .poll(() =>
      element.evaluate((el) => {
        for (let e: Element | null = el; e && e !== document.body; e = e.parentElement) {
          const s = getComputedStyle(e);
          if (s.opacity !== '1' || !['none', 'matrix(1, 0, 0, 1, 0, 0)'].includes(s.transform)) return false;
        }
        return [...el.querySelectorAll<HTMLElement>('[data-fill]')].every((fill) => {
          const track = fill.parentElement!.getBoundingClientRect().width;
          return Math.abs(fill.getBoundingClientRect().width - (track * parseFloat(fill.dataset.fill!)) / 100) < 0.5;
        });
      }),
    )
    .toBe(true);
}

/** Opens a section from the side navigation and waits until its screen has come in. */
export async function goToScreen(page: Page, caption: string, screen: string) {
  await page.getByRole('navigation', { name: 'Разделы лаунчера' }).getByText(caption, { exact: true }).click();
  await expect.poll(() => page.locator('.screen-layer').last().getAttribute('data-screen')).toBe(screen);
  await screenSettled(page, screen);
}

export interface OpenPage {
  page: Page;
  problems: Problems;
}

export interface OpenOptions {
  /**
   * "software": the page is drawn as on a machine without a GPU: the shell's mark on the root,
   * and no backdrop filter drawn at all.
   */
  drawing?: Drawing;
  /** Runs on the new page before the bundle loads (init scripts). */
  beforeLoad?: (page: Page) => Promise<unknown>;
}

export interface LauncherStage {
  readonly fake: FakeBackend;
  readonly server: BundleServer;
  readonly browser: Browser;
  /** Puts a session of `user` in the native side's secret store, as after a sign-in. */
  signIn(native: FakeNative, user: FakeUser): void;
  /** A new page on the bundle, wired to `native` and to the fake back end; `ready` is awaited before it is handed back. */
  open(native: FakeNative, ready: (page: Page) => Promise<unknown>, options?: OpenOptions): Promise<OpenPage>;
  /** No policy violation, console or page error, missing bundle file or request to the outside. */
  expectClean(problems: Problems): Promise<void>;
}

export function launcherStage(): LauncherStage {
  let server: BundleServer;
  let browser: Browser;
  let fake: FakeBackend;

  beforeAll(async () => {
    await mkdir(screenshotDir, { recursive: true });
    fake = await startFakeBackend({ port: 0 });
    server = await serveBundle(bundleDir);
    browser = await launchBrowser(server.origin);
    await routeBackend(browser, fake.origin);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
    await fake?.close();
  });

  return {
    get fake() {
      return fake;
    },
    get server() {
      return server;
    },
    get browser() {
      return browser;
    },
    signIn(native, user) {
      const { accessToken, refreshToken } = fake.issueTokens(user.id);
      native.session = JSON.stringify({ accessToken, refreshToken, expiresAt: Date.now() + 3_600_000, userId: user.id });
    },
    async open(native, ready, { drawing = 'gpu', beforeLoad } = {}) {
      serveBackend(native, fake.origin);
      const page = await browser.context.newPage();
      if (drawing === 'software') await drawInSoftware(page);
      await beforeLoad?.(page);
      await connectNative(page, native);
      const problems = watchProblems(page);
      await page.goto(`${server.origin}/index.html`);
      await ready(page);
      return { page, problems };
    },
    async expectClean(problems) {
      expect(await problems()).toStrictEqual({ violations: [], consoleErrors: [], pageErrors: [] });
      expect(server.misses).toStrictEqual([]);
      expect(browser.outside).toStrictEqual([]);
    },
  };
}
