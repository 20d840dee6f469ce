import { existsSync } from 'node:fs';
import { readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  type Browser,
  type BundleServer,
  bundleDir,
  connectNative,
  launchBrowser,
  prepareShellStub,
  serveBundle,
  watchProblems,
} from './harness';
import { FakeNative } from '../fake/native';
import { productionPolicy } from './policy';

if (!existsSync(join(bundleDir, 'index.html'))) {
  throw new Error(`no built bundle in ${bundleDir}: run "npm run build:test" first`);
}

describe('the built bundle', () => {
  it('has hashed asset names and no inline script or style', async () => {
    const html = await readFile(join(bundleDir, 'index.html'), 'utf8');
    const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
    expect(scripts.length).toBeGreaterThan(0);
    for (const [, attributes, content] of scripts) {
      expect(attributes).toMatch(/\bsrc="\/assets\/[^"]+\.js"/);
      expect(content!.trim()).toBe('');
    }
    expect(html).not.toMatch(/<style\b|\sstyle=/);

    const assets = await readdir(join(bundleDir, 'assets'));
    for (const name of assets) expect(name).toMatch(/-[A-Za-z0-9_-]{8}\.(js|css|woff2|webp|png|svg)$/);
    for (const [, ref] of html.matchAll(/(?:src|href)="(\/assets\/[^"]+)"/g)) {
      expect(assets).toContain(ref!.slice('/assets/'.length));
    }
  });
});

describe('the page under the production policy', () => {
  let server: BundleServer;
  let browser: Browser;

  beforeAll(async () => {
    server = await serveBundle(bundleDir);
    browser = await launchBrowser(server.origin);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  it('is the policy the window serves', () => {
    expect(productionPolicy).toHaveLength(359);
  });

  it('mounts, loads its fonts and breaks no rule of the policy', async () => {
    const page = await browser.context.newPage();
    await connectNative(page, new FakeNative());
    const problems = watchProblems(page);

    const response = await page.goto(`${server.origin}/index.html`);
    expect(response?.headers()['content-security-policy']).toBe(productionPolicy);
    await page.waitForSelector('#root > .app-root', { state: 'attached' });

    // Both subsets of the pixel font come from the bundle's own origin.
    const faces = await page.evaluate(async () => {
      const loaded = await document.fonts.load('16px "Press Start 2P"', 'Zarvo Зарво');
      return loaded.map((face) => face.status);
    });
    expect(faces).toStrictEqual(['loaded', 'loaded']);

    expect(await problems()).toStrictEqual({ violations: [], consoleErrors: [], pageErrors: [] });
    expect(server.misses).toStrictEqual([]);
    expect(browser.outside).toStrictEqual([]);
    await page.close();
  });

  it('reports a planted inline script as a violation, and the script does not run', async () => {
    const planted = await serveBundle(bundleDir, {
      rewriteHtml: (html) => html.replace('</head>', '<script>document.title = "ran";</script></head>'),
    });
    const other = await launchBrowser(planted.origin);
    try {
      const page = await other.context.newPage();
      await prepareShellStub(page);
      const problems = watchProblems(page);
      await page.goto(`${planted.origin}/index.html`);
      await page.waitForSelector('#root > .app-root', { state: 'attached' });

      expect(await page.title()).toBe('Zarvo Launcher');
      const { violations } = await problems();
      expect(violations).toContainEqual(expect.objectContaining({ directive: 'script-src-elem', blocked: 'inline' }));
    } finally {
      await other.close();
      await planted.close();
    }
  });
});
