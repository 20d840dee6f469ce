import { join } from 'node:path';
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
});
