// The gate's keyboard ring, the friends lists under the pointer, the PLAY
// block through its phases and the space style without a GPU, in chromium.

import { beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { FakeNative } from '../fake/native';
import { type Drawing, drawings, launcherStage, styles } from './stage';

const everyLook = styles.flatMap((uiStyle) => drawings.map((drawing) => ({ uiStyle, drawing })));

// Whether the focused control looks different from itself unfocused: its own
// outline or shadow, or (for a field) the box around it.
async function ringOf(page: Page) {
  const look = () =>
    page.evaluate(async () => {
      const el = document.activeElement as HTMLElement;
      // Read once the ring's own transition has run.
      await Promise.all([el, el.parentElement].flatMap((e) => e?.getAnimations() ?? []).map((a) => a.finished));
      const style = (e: Element | null) => {
        if (!e) return '';
        const s = getComputedStyle(e);
        return `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor} | ${s.boxShadow} | ${s.borderColor}`;
      };
      const label = el.getAttribute('aria-label') || (el as HTMLInputElement).labels?.[0]?.textContent || el.textContent || el.tagName;
      return { label: label.trim(), style: style(el) + style(el.parentElement) };
    });
  const focused = await look();
  await page.evaluate(() => {
    const el = document.activeElement as HTMLElement;
    (window as unknown as { zlStop: HTMLElement }).zlStop = el;
    el.blur();
  });
  const unfocused = await page.evaluate(async () => {
    const el = (window as unknown as { zlStop: HTMLElement }).zlStop;
    await Promise.all([el, el.parentElement].flatMap((e) => e?.getAnimations() ?? []).map((a) => a.finished));
    const style = (e: Element | null) => {
      if (!e) return '';
      const s = getComputedStyle(e);
      return `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor} | ${s.boxShadow} | ${s.borderColor}`;
    };
    const out = style(el) + style(el.parentElement);
    el.focus();
    return out;
  });
  return { label: focused.label, ring: focused.style !== unfocused };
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
    const seen = [];
    for (const key of ['Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Tab', 'Tab']) {
      await page.keyboard.press(key);
      seen.push(await ringOf(page));
    }
    expect(seen.filter((stop) => !stop.ring)).toStrictEqual([]);
    await stage.expectClean(problems);
    await page.close();
  });
});
