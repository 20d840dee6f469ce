// PLAY on Home in chromium: its pill holds whatever caption it is given, its
// glow goes on from where it stands when pressed, and the block under it comes
// in at once when nothing has to leave first. With and without a GPU.

import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { FakeNative } from '../fake/native';
import { readPng } from '../fake/png';
import { type Drawing, atRest, drawings, everyLook, launcherStage, screenSettled, screenshotDir } from './stage';
import type { UiStyle } from '../../src/core/nativeTypes';

// A launch-lock message as an administrator may write it: several lines' worth.
// With a word longer than the pill is wide, which must break too.
const longLock =
  'Лаунчер временно закрыт: ЗакрытоДоВечераПотомуЧтоПереносимМирНаНовоеЖелезоИОбновляемКартуМодыПлагины на сервере идут технические работы, мы переносим мир на новое железо, ' +
  'обновляем карту, моды и плагины, чистим базу и проверяем резервные копии. Вход откроется сегодня вечером, ' +
  'точное время напишем в новостях и в нашем сообществе. Перед входом обязательно обновите сборку, ' +
  'иначе сервер вас не пустит. Спасибо за терпение и до встречи в игре!';

/** Stops the page's clock: from here on its time moves only as the test steps it. */
async function holdClock(page: Page): Promise<void> {
  // The page's clock keeps with this one until held; a busy machine may take a while to get there.
  await page.clock.pauseAt(Date.now() + 2000);
}

/**
 * Lets the held clock run one frame at a time while the page records each
 * frame in `window.zlRecord`, until it says it is done; its frames.
 */
async function stepFrames<T>(page: Page): Promise<T[]> {
  type Record = { zlRecord: { frames: T[]; done: boolean } };
  for (let n = 0; !(await page.evaluate(() => (window as unknown as Record).zlRecord.done)); n++) {
    expect(n, 'frames stepped').toBeLessThan(600);
    await page.clock.runFor(16);
  }
  return page.evaluate(() => (window as unknown as Record).zlRecord.frames);
}

describe('PLAY on Home', () => {
  const stage = launcherStage();
  beforeEach(() => stage.fake.reset());
  // The clock is the browser's, shared by every page: it runs on again after each check.
  let opened: Page | null = null;
  afterEach(async () => {
    await opened?.clock.resume();
    await opened?.close();
    opened = null;
  });
  const openHome = async (drawing: Drawing, uiStyle: UiStyle = 'glass') => {
    const native = new FakeNative({ settings: { halloween: false, uiStyle } });
    native.answer('sync_client', () => new Promise(() => undefined)); // the launch stays on
    stage.signIn(native, stage.fake.addUser({ nickname: 'Steve' }));
    // The page's clock is the test's: it runs as usual until a check steps it frame by frame.
    const { page, problems } = await stage.open(native, (page) => page.locator('.app-root').waitFor(), {
      drawing,
      beforeLoad: (page) => page.clock.install(),
    });
    opened = page;
    await screenSettled(page, 'home');
    await page.mouse.move(0, 300); // nothing under the pointer grows on hover
    return { native, page, problems };
  };

  it.each(everyLook)('a caption of several lines stands in three lines beside ИГРАТЬ, both whole inside the pill, nothing of a fourth ($uiStyle, $drawing)', async ({ uiStyle, drawing }) => {
    stage.fake.state.launchLock = { locked: true, message: longLock };
    const { page, problems } = await openHome(drawing, uiStyle);
    await page.emulateMedia({ reducedMotion: 'reduce' }); // nothing moves between the two pictures
    const home = page.locator('.screen-layer[data-screen="home"]');
    const caption = home.locator('.play-btn__caption');
    await caption.getByText(/^Лаунчер временно закрыт/).waitFor();
    await page.evaluate(() => document.fonts.ready);
    const play = home.locator('.play-btn');
    const panel = home.locator('.glass').filter({ has: page.locator('.play-btn') });
    await atRest(panel);
    const [pill, around] = [(await play.boundingBox())!, (await panel.boundingBox())!];
    await page.screenshot({ path: join(screenshotDir, `play-long-caption-${uiStyle}-${drawing}.png`) });

    // The lines as laid out: each line of text the caption shows, and ИГРАТЬ above them.
    const lines = await caption.evaluate((shown) => {
      const linesOf = (el: Element) => {
        const range = document.createRange();
        range.selectNodeContents(el);
        const box = el.getBoundingClientRect();
        // A line cut away still has its place, below the box.
        const rects = [...range.getClientRects()].filter((r) => r.width > 0 && (r.top + r.bottom) / 2 <= box.bottom);
        return rects.map((r) => ({ left: Math.round(r.left), top: r.top, bottom: r.bottom }));
      };
      return {
        main: linesOf(shown.parentElement!.firstElementChild!),
        caption: linesOf(shown),
        cut: shown.scrollHeight > shown.clientHeight,
        wide: shown.scrollWidth > shown.clientWidth,
      };
    });
    expect(lines.main).toHaveLength(1);
    expect(lines.caption).toHaveLength(3);
    expect(lines.cut).toBe(true);
    expect(lines.wide).toBe(false);
    // One left-aligned column: every line begins where ИГРАТЬ begins.
    expect(lines.caption.map((l) => l.left)).toStrictEqual([lines.main[0]!.left, lines.main[0]!.left, lines.main[0]!.left]);
    // Whole inside the pill, however its content is clipped at the edge.
    const all = [...lines.main, ...lines.caption];
    expect(Math.min(...all.map((l) => l.top))).toBeGreaterThanOrEqual(pill.y);
    expect(Math.max(...all.map((l) => l.bottom))).toBeLessThanOrEqual(pill.y + pill.height);
    // The whole text is the button's tooltip and its accessible description.
    expect(await play.getAttribute('title')).toBe(longLock);
    const cdp = await page.context().newCDPSession(page);
    const { nodes } = (await cdp.send('Accessibility.getFullAXTree')) as { nodes: { role?: { value: string }; name?: { value: string }; description?: { value: string } }[] };
    const described = nodes.filter((n) => n.role?.value === 'button' && n.name?.value === 'ИГРАТЬ').map((n) => n.description?.value);
    expect(described).toStrictEqual([longLock]);

    // The caption as drawn and with every letter after its third line made clear:
    // the same picture, so nothing of the hidden lines shows under the third.
    const captionClip = await caption.evaluate((el) => {
      const box = el.getBoundingClientRect();
      return { x: box.x - 2, y: box.y - 2, width: box.width + 4, height: box.height + 6 };
    });
    const drawn = readPng(await page.screenshot({ clip: captionClip }));
    const hiddenFrom = await caption.evaluate((el) => {
      const text = el.firstChild as Text;
      const bottom = el.getBoundingClientRect().bottom;
      const letter = document.createRange();
      const below = (i: number) => {
        letter.setStart(text, i);
        letter.setEnd(text, i + 1);
        const r = letter.getClientRects()[0];
        return !!r && (r.top + r.bottom) / 2 > bottom;
      };
      let from = 0;
      while (from < text.length && !below(from)) from++;
      const rest = document.createElement('span');
      rest.style.setProperty('color', 'transparent', 'important');
      rest.style.setProperty('text-shadow', 'none', 'important');
      rest.textContent = text.data.slice(from);
      text.data = text.data.slice(0, from);
      el.append(rest);
      return from;
    });
    expect(hiddenFrom).toBeLessThan(longLock.length);
    const cleared = readPng(await page.screenshot({ clip: captionClip }));
    const marks: string[] = [];
    for (let at = 0; at < drawn.rgba.length; at += 4) {
      if ([0, 1, 2].some((c) => Math.abs(drawn.rgba[at + c]! - cleared.rgba[at + c]!) > 8)) {
        const i = at / 4;
        marks.push(`${captionClip.x + (i % drawn.width)},${captionClip.y + Math.floor(i / drawn.width)}`);
      }
    }
    expect(marks.slice(0, 10), `${marks.length} pixels of the hidden lines`).toStrictEqual([]);
    // The caption whole again for the next picture.
    await caption.evaluate((el, whole) => {
      el.lastElementChild!.remove();
      (el.firstChild as Text).data = whole;
    }, longLock);

    // The panel's inside with the pill's two lines drawn and with them hidden: every
    // pixel that differs belongs to them, and each must lie on the pill.
    const clip = { x: around.x + 4, y: around.y + 4, width: around.width - 8, height: around.height - 8 };
    const withText = readPng(await page.screenshot({ clip }));
    await caption.evaluate((el) => el.parentElement!.style.setProperty('visibility', 'hidden'));
    const without = readPng(await page.screenshot({ clip }));
    const radius = pill.height / 2;
    const onPill = (x: number, y: number) => {
      const cx = Math.min(Math.max(x, pill.x + radius), pill.x + pill.width - radius);
      return Math.hypot(x - cx, y - (pill.y + radius)) <= radius + 1;
    };
    let inside = 0;
    const outside: string[] = [];
    for (let y = 0; y < withText.height; y++) {
      for (let x = 0; x < withText.width; x++) {
        const at = (y * withText.width + x) * 4;
        const differs = [0, 1, 2].some((c) => Math.abs(withText.rgba[at + c]! - without.rgba[at + c]!) > 8);
        if (!differs) continue;
        if (onPill(clip.x + x + 0.5, clip.y + y + 0.5)) inside++;
        else outside.push(`${clip.x + x},${clip.y + y}`);
      }
    }
    expect(inside).toBeGreaterThan(500);
    expect(outside.slice(0, 10)).toStrictEqual([]);
    await stage.expectClean(problems);
  });

  it.each(drawings)('pressed, the glow goes from where the breath stands to the running glow, never through none (%s)', async (drawing) => {
    const { page, problems } = await openHome(drawing);
    const play = page.locator('.screen-layer[data-screen="home"] .play-btn');
    await play.waitFor();
    const width = () => play.evaluate((button) => (button as HTMLElement).offsetWidth);
    const idleWidth = await width();
    // The breath is running; record frame by frame from before the press until the
    // glow has kept still for a few frames while the game starts.
    await holdClock(page);
    type Glow = { busy: boolean; breath: number; running: number; shadow: string };
    await page.evaluate(() => {
      const button = document.querySelector<HTMLElement>('.screen-layer[data-screen="home"] .play-btn')!;
      const holder = button.parentElement!;
      // Without a GPU a layer paints its shadow as an image, and WebKit loads an image
      // an element is given after the frame that gives it: a layer whose image has
      // changed since the frame before shows nothing in this one.
      const images = new Map<Element, string>();
      let earlierFrames = false; // the page had settled before the first frame recorded
      const imageReady = (layer: Element) => {
        const style = getComputedStyle(layer);
        const image = [style.backgroundImage, style.borderImageSource].filter((i) => i !== 'none').join(' ');
        const ready = image === '' || !earlierFrames || images.get(layer) === image;
        images.set(layer, image);
        return ready;
      };
      // How much of a layer shows: its opacity and that of everything around it in the button's holder.
      const shown = (layer: Element | null) => {
        let opacity = layer && imageReady(layer) ? 1 : 0;
        for (let e = layer; e && e !== holder; e = e.parentElement) opacity *= parseFloat(getComputedStyle(e).opacity);
        return Math.round(opacity * 1000) / 1000;
      };
      const at = (selector: string) => holder.querySelector<HTMLElement>(selector);
      // The shadow a layer carries drawn into an image, as the stylesheet would write it.
      const drawnShadow = (layer: HTMLElement) => {
        const probe = document.createElement('span');
        probe.style.boxShadow = getComputedStyle(layer).getPropertyValue('--glow-shadow');
        document.body.append(probe);
        const shadow = getComputedStyle(probe).boxShadow;
        probe.remove();
        return shadow;
      };
      const read = (): Glow => {
        const running = at('.play-btn__glow--running');
        const glow = {
          busy: button.getAttribute('aria-busy') === 'true',
          breath: Math.round((shown(at('.play-btn__glow--a')) + shown(at('.play-btn__glow--b'))) * 1000) / 1000,
          running: shown(running),
          shadow: !running ? 'none' : running.hasAttribute('data-drawn') ? `drawn ${drawnShadow(running)}` : getComputedStyle(running).boxShadow,
        };
        earlierFrames = true;
        return glow;
      };
      // A few frames breathing, the press, then on until the glow has kept still for a few frames.
      const record = { frames: [] as Glow[], done: false };
      (window as unknown as { zlRecord: typeof record }).zlRecord = record;
      const frame = () => {
        record.frames.push(read());
        if (record.frames.length === 5) button.click();
        const last = new Set(record.frames.slice(-4).map((f) => JSON.stringify(f)));
        record.done = record.frames.length > 8 && record.frames.at(-1)!.busy && last.size === 1;
        if (!record.done) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    const frames = await stepFrames<Glow>(page);
    // The idle caption is wider than the busy line: the glow meets a pill that narrows as it is pressed.
    expect(await width()).toBeLessThan(idleWidth);
    const pressedAt = frames.findIndex((f) => f.busy);
    expect(pressedAt).toBeGreaterThan(0);
    const before = frames[pressedAt - 1]!;
    // Idle, the two breathing layers share the glow between them.
    expect(before).toMatchObject({ breath: expect.closeTo(1, 1), running: 0 });
    // The first frame pressed still shows the breath as it stood.
    expect(frames[pressedAt]!.breath, JSON.stringify(frames.slice(pressedAt - 1, pressedAt + 3))).toBeGreaterThan(0.9);
    // From there the breath hands over to the running glow: together never less than whole.
    const dimmed = frames.slice(pressedAt).filter((f) => f.breath + f.running < 0.95);
    expect(dimmed.slice(0, 5)).toStrictEqual([]);
    const running = 'rgba(168, 85, 247, 0.55) 0px 20px 60px -18px';
    const shadow = drawing === 'software' ? `drawn ${running}` : running;
    expect(frames.at(-1)).toStrictEqual({ busy: true, breath: 0, running: 1, shadow });
    await page.screenshot({ path: join(screenshotDir, `play-pressed-${drawing}.png`) });
    await stage.expectClean(problems);
  });

  it('under the pointer the glow grows with the pill it lies beside', async () => {
    const { page, problems } = await openHome('gpu');
    const play = page.locator('.screen-layer[data-screen="home"] .play-btn');
    await play.hover();
    // The pill's and the glow's scale, read together in one frame.
    const scales = () =>
      play.evaluate((button) => [button, button.parentElement!.querySelector('.play-btn__glows')!].map((el) => getComputedStyle(el).transform));
    // The hover's spring overshoots on its way (1.0312 against 1.03): both are
    // read once it has settled, the same in two readings one after the other.
    const hovered = 'matrix(1.03, 0, 0, 1.03, 0, 0)';
    let before: string[] = [];
    await expect
      .poll(async () => {
        const now = await scales();
        const readings = [before, now];
        before = now;
        return readings;
      })
      .toStrictEqual([
        [hovered, hovered],
        [hovered, hovered],
      ]);
    await stage.expectClean(problems);
  });

  it.each(drawings)('on the first PLAY the progress block fades in from the frame "Стоп" first shows (%s)', async (drawing) => {
    const { page, problems } = await openHome(drawing);
    const home = page.locator('.screen-layer[data-screen="home"]');
    await home.getByText('Клиент обновится автоматически').waitFor();
    expect(await home.locator('.home-play__slot > *').count()).toBe(0); // nothing to leave first
    await holdClock(page);
    type Slot = { t: number; stop: boolean; block: number | null };
    await page.evaluate(() => {
      const layer = document.querySelector('.screen-layer[data-screen="home"]')!;
      const record = { frames: [] as Slot[], done: false };
      (window as unknown as { zlRecord: typeof record }).zlRecord = record;
      // A frame idle, the press, then on until the block has stood whole with "Стоп" a few frames.
      const frame = (t: number) => {
        const block = layer.querySelector('.home-play__slot > *');
        record.frames.push({
          t,
          stop: [...layer.querySelectorAll('button')].some((b) => b.textContent?.trim() === 'Стоп'),
          block: block ? parseFloat(getComputedStyle(block).opacity) : null,
        });
        if (record.frames.length === 2) layer.querySelector<HTMLElement>('.play-btn')!.click();
        record.done = record.frames.filter((f) => f.stop && f.block === 1).length >= 3;
        if (!record.done) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    const frames = await stepFrames<Slot>(page);
    const first = frames.findIndex((f) => f.stop);
    const shown = frames.slice(first);
    // The block is there with "Стоп", and fades in at once: not blank past its first frames.
    expect(shown.every((f) => f.block !== null)).toBe(true);
    expect(shown.slice(2).filter((f) => f.block! < 0.05).map((f) => Math.round(f.t - shown[0]!.t))).toStrictEqual([]);
    // Its fade lasts 0.2 s of the page's frames: whole from then on.
    const late = shown.filter((f) => f.t - shown[0]!.t >= 250 && f.block !== 1);
    expect(late.map((f) => [Math.round(f.t - shown[0]!.t), f.block])).toStrictEqual([]);
    // Rising all the way, never dipping.
    const opacities = shown.map((f) => f.block!);
    expect(opacities).toStrictEqual([...opacities].sort((a, b) => a - b));
    await stage.expectClean(problems);
  });
});
