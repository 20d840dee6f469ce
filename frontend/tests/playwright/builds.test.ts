import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { BuildEntry, UiStyle } from '../../src/core/nativeTypes';
import { BuildCommands, buildEntry, hit } from '../fake/builds';
import { FakeNative } from '../fake/native';
import { launcherStage, screenSettled, screenshotDir, styles } from './stage';

const root = '/home/player/Library/Application Support/Zarvo';

// A small square picture for a search hit, and one that cannot be decoded.
const icon =
  'data:image/svg+xml,' +
  encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4" fill="#2dd4bf"/><rect x="1" y="1" width="2" height="2" fill="#0f766e"/></svg>');
const brokenIcon = 'data:image/png;base64,AAAA';

function build(id: string, name: string, extra: Partial<BuildEntry> = {}): BuildEntry {
  return buildEntry(id, `${root}/zarvo-${id}`, { name, ...extra });
}

const problem = (name: string, reason: string, duplicate = false) => ({ file: `${name.toLowerCase().replace(/ /g, '-')}-1.0.jar`, name, reason, duplicate });

function scripted(uiStyle: UiStyle): { native: FakeNative; cmds: BuildCommands } {
  const builds = [
    build('fps', 'Оптимизация', { configPreset: 'binds' }),
    build('map', 'Миникарта и HUD'),
    build('old', 'Старые моды'),
    build('slow', 'Проверяется'),
    build('forge', 'Техно 1.20', { loader: 'forge', minecraft: '1.20.1' }),
  ];
  const native = new FakeNative({ settings: { uiStyle, builds, activeBuildId: 'fps' } });
  const cmds = new BuildCommands(native);
  cmds.presets = [
    { ...cmds.preset('Бинды и миникарта', 14, 48_213), id: 'binds' },
    { ...cmds.preset('Шейдеры на ноутбуке', 2, 1536), id: 'laptop' },
  ];
  cmds.checks[builds[0]!.clientDir] = {
    compatible: ['sodium.jar', 'lithium.jar', 'ferritecore.jar'],
    problems: [problem('Fabric API', 'уже есть в Zarvo', true)],
    addModsArg: null,
  };
  cmds.checks[builds[1]!.clientDir] = {
    compatible: ['xaeros-minimap.jar'],
    problems: [
      problem('Just Enough Items', 'Требует Minecraft 1.20.1, а у Zarvo 26.2.'),
      problem('OptiFabric', 'Несовместим с Sodium из сборки Zarvo.'),
      problem('Sodium', 'уже есть в Zarvo', true),
    ],
    addModsArg: null,
  };
  cmds.checks[builds[2]!.clientDir] = 'Папка сборки не найдена: zarvo-old';
  native.answer('check_build_mods', (args) => {
    if (args.buildDir === builds[3]!.clientDir) return new Promise(() => undefined);
    const answer = cmds.checks[String(args.buildDir)];
    if (typeof answer === 'string') throw answer;
    return answer ?? { compatible: [], problems: [], addModsArg: null };
  });
  cmds.baseIds = ['fabric_api', 'sodium'];
  cmds.search = () => [
    hit('AANobbMI', { slug: 'sodium', title: 'Sodium', author: 'jellysquid3', downloads: 78_345_678, description: 'Современный движок рендеринга: больше кадров, меньше подвисаний.', iconUrl: icon }),
    hit('P7dR8mSH', { slug: 'fabric-api', title: 'Fabric API', author: 'modmuss50', downloads: 95_120_004, description: 'Базовая библиотека для модов Fabric.', iconUrl: brokenIcon }),
    hit('NNAgCjsB', { slug: 'xaeros-minimap', title: "Xaero's Minimap", author: 'thexaero', downloads: 2_345_678, description: 'Миникарта с путевыми точками, пещерами и радаром.', iconUrl: null }),
    hit('gvQqBUqZ', { slug: 'clumps', title: 'Clumps', author: '', downloads: 999, description: 'Собирает шары опыта в один, чтобы меньше лагало.', iconUrl: null }),
  ];
  return { native, cmds };
}

type Box = 'name field' | 'search field' | 'first install';

// Where a box lies in the screen's scrolling column: whether all of it shows
// between the header above the column and the column's bottom edge, and
// whether the pointer at its centre would press it.
async function placeOf(page: Page, which: Box) {
  return page.evaluate((box) => {
    const heading = [...document.querySelectorAll('h1')].find((h) => h.textContent === 'Сборки')!;
    const head = heading.parentElement!.getBoundingClientRect();
    const column = heading.parentElement!.nextElementSibling!.getBoundingClientRect();
    const label = [...document.querySelectorAll('label')].find((l) => l.textContent === 'Название');
    const el =
      box === 'name field'
        ? document.getElementById(label!.htmlFor)!.parentElement!.parentElement!
        : box === 'search field'
          ? document.querySelector('input[placeholder^="Поиск модов"]')!.parentElement!
          : [...document.querySelectorAll<HTMLElement>('.mod-hit button')].find((b) => b.innerText.trim() === 'Установить')!;
    const at = el.getBoundingClientRect();
    const hit = document.elementFromPoint(at.x + at.width / 2, at.y + at.height / 2);
    return {
      shown: at.top >= head.bottom && at.top >= column.top && at.bottom <= column.bottom,
      pressed: hit !== null && el.contains(hit),
      text: el.innerText,
      // How far the box's bottom lies below the column's top, and above its bottom.
      belowTop: at.bottom - column.top,
      aboveBottom: column.bottom - at.bottom,
    };
  }, which);
}

/** Scrolls the screen's column by `by` pixels at once. */
async function scrollColumn(page: Page, by: number) {
  await page.evaluate((amount) => {
    const heading = [...document.querySelectorAll('h1')].find((h) => h.textContent === 'Сборки')!;
    (heading.parentElement!.nextElementSibling as HTMLElement).scrollTop += amount;
  }, by);
}

describe('the builds screen in chromium', () => {
  const stage = launcherStage();

  async function open(native: FakeNative) {
    stage.fake.reset();
    stage.signIn(native, stage.fake.addUser({ nickname: 'Steve' }));
    return stage.open(native, async (page) => {
      await page.getByRole('navigation', { name: 'Разделы лаунчера' }).waitFor();
      await page.getByRole('navigation').getByRole('button', { name: 'Сборки' }).click();
      await page.getByRole('heading', { name: 'Сборки' }).waitFor();
      await screenSettled(page, 'builds');
    });
  }

  it.each(styles)('cards, editor and results in the %s style', async (uiStyle) => {
    const { native } = scripted(uiStyle);
    const { page, problems } = await open(native);
    await page.getByText('Несовместимы с Zarvo — уберите эти моды (в игру они не загрузятся):').waitFor();
    await page.getByText('Папка сборки не найдена: zarvo-old').waitFor();
    await page.getByText('Уже в Zarvo').first().waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(screenshotDir, `builds-cards-${uiStyle}.png`) });

    // Everything at once, in a tall window.
    await page.setViewportSize({ width: 1120, height: 2300 });
    await page.screenshot({ path: join(screenshotDir, `builds-full-${uiStyle}.png`) });
    await page.setViewportSize({ width: 1120, height: 720 });

    await page.getByRole('button', { name: 'Новая сборка' }).click();
    await page.getByRole('button', { name: 'Из ZIP-архива' }).click();
    await page.getByRole('button', { name: 'Создать сборку' }).last().click();
    await page.getByText('Выберите ZIP-архив сборки.').waitFor();
    await page.waitForTimeout(500); // the smooth scroll to the editor
    await page.screenshot({ path: join(screenshotDir, `builds-editor-${uiStyle}.png`) });
    await page.getByRole('button', { name: 'Отмена' }).click();

    await page.getByPlaceholder('Поиск модов, например Sodium').fill('sodium');
    await page.getByText('Результаты по запросу «sodium»').waitFor();
    await page.getByText('Sodium', { exact: true }).scrollIntoViewIfNeeded();
    await page.getByText('· загрузка…').waitFor({ state: 'detached' });
    await page.screenshot({ path: join(screenshotDir, `builds-results-${uiStyle}.png`) });

    // The broken picture fell back to the type's icon; the good one is shown.
    expect(await page.locator('.mod-hit img').count()).toBe(1);
    expect(await page.locator('.mod-hit img').evaluate((img: HTMLImageElement) => img.naturalWidth > 0)).toBe(true);
    await stage.expectClean(problems);
    await page.close();
  });

  it('installs a mod into the active build and checks that build again', async () => {
    const { native } = scripted('glass');
    const { page } = await open(native);
    const row = page.locator('.mod-hit', { hasText: "Xaero's Minimap" });
    await row.getByRole('button', { name: 'Установить' }).click();
    await page.locator('.toast').getByText('Установлено в «Оптимизация»: NNAgCjsB-1.0.jar').waitFor();
    await row.getByRole('button', { name: 'Установлено' }).waitFor();
    expect(native.callsOf('modrinth_install')).toStrictEqual([
      { projectId: 'NNAgCjsB', projectType: 'mod', clientDir: `${root}/zarvo-fps`, loader: 'fabric', gameVersion: '26.2' },
    ]);
    await expect.poll(() => native.callsOf('check_build_mods').filter((c) => c.buildDir === `${root}/zarvo-fps`).length).toBe(2);
    await page.close();
  });

  it('a name left blank shows its error with the field, clear of the header, after the player scrolled it away, at every refusal', async () => {
    const { native } = scripted('glass');
    const { page } = await open(native);
    await page.getByRole('button', { name: 'Новая сборка' }).click();
    // Once the editor has come into view, the player scrolls on until the name lies under the header.
    await expect.poll(async () => (await placeOf(page, 'name field')).shown).toBe(true);
    const scrollNameAway = async () => {
      await scrollColumn(page, (await placeOf(page, 'name field')).belowTop + 8);
      expect((await placeOf(page, 'name field')).shown).toBe(false);
    };
    await scrollNameAway();

    await page.getByRole('button', { name: 'Создать сборку' }).last().click();
    await page.getByText('Введите название сборки.').waitFor();
    await expect.poll(async () => placeOf(page, 'name field')).toMatchObject({ shown: true, text: 'Название\nВведите название сборки.' });
    await page.screenshot({ path: join(screenshotDir, 'builds-name-error.png') });

    // Refused again for the same reason, the field comes back into view again.
    await scrollNameAway();
    await page.getByRole('button', { name: 'Создать сборку' }).last().click();
    await expect.poll(async () => placeOf(page, 'name field')).toMatchObject({ shown: true, text: 'Название\nВведите название сборки.' });
    await page.close();
  });

  it('a search answered while its field sits at the bottom edge brings its first «Установить» into view, and the first press takes', async () => {
    const { native, cmds } = scripted('glass');
    const popular = cmds.search;
    cmds.search = (args) =>
      args.query === 'minimap' ? [hit('NNAgCjsB', { slug: 'xaeros-minimap', title: "Xaero's Minimap", iconUrl: null })] : popular(args);
    const { page } = await open(native);
    await page.getByText('Уже в Zarvo').first().waitFor();
    // The search field just above the column's bottom edge: what the search lays out below it lies clipped.
    await page.locator('input[placeholder^="Поиск модов"]').scrollIntoViewIfNeeded();
    await scrollColumn(page, -((await placeOf(page, 'search field')).aboveBottom - 4));
    expect((await placeOf(page, 'search field')).shown).toBe(true);

    await page.locator('input[placeholder^="Поиск модов"]').fill('minimap');
    await page.getByText('Результаты по запросу «minimap»').waitFor();
    await expect.poll(() => page.locator('.mod-hit').count()).toBe(1);
    await page.getByText('· загрузка…').waitFor({ state: 'detached' });
    await expect.poll(async () => placeOf(page, 'first install')).toMatchObject({ shown: true, pressed: true });
    await page.screenshot({ path: join(screenshotDir, 'builds-search-revealed.png') });

    const box = (await page.locator('.mod-hit').getByRole('button', { name: 'Установить' }).boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await page.locator('.mod-hit').getByRole('button', { name: 'Установлено' }).waitFor();
    expect(native.callsOf('modrinth_install').map((c) => c.projectId)).toStrictEqual(['NNAgCjsB']);
    await page.close();
  });
});
