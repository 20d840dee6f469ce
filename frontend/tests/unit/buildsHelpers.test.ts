import { describe, expect, it } from 'vitest';
import type { BuildEntry } from '../../src/core/nativeTypes';
import { buildEntry } from '../fake/builds';
import {
  buildNameFromFolder,
  buildSubtitle,
  editorErrors,
  editorTexts,
  failureText,
  lastPathPart,
  problemsHead,
  withoutZip,
  type EditorInput,
} from '../../src/screens/builds/helpers';
import { formatDownloads, inServerPack, targetBuild } from '../../src/screens/builds/ModBrowser';
import { presetName } from '../../src/screens/builds/ConfigPresetsPanel';

const game = '/home/p/Zarvo/client';

function build(id: string, extra: Partial<BuildEntry> = {}): BuildEntry {
  return buildEntry(id, `/home/p/Zarvo/zarvo-${id}`, extra);
}

describe('names from paths', () => {
  it.each([
    ['/home/p/Instances/Pack/.minecraft/mods', 'Pack'],
    ['C:\\Games\\Instances\\Pack\\minecraft\\MODS\\', 'Pack'],
    ['/home/p/Builds/Fancy', 'Fancy'],
    ['/mods/.minecraft', '.minecraft'],
    ['mods', 'mods'],
  ])('buildNameFromFolder(%s) = %s', (path, name) => {
    expect(buildNameFromFolder(path)).toBe(name);
  });

  it.each([
    ['/home/p/Configs/MyPack', 'MyPack'],
    ['C:\\Users\\p\\Pack.ZIP', 'Pack.ZIP'],
    ['Backup.Zip', 'Backup.Zip'],
    ['/trailing/', ''],
  ])('lastPathPart(%s) = %s', (path, part) => {
    expect(lastPathPart(path)).toBe(part);
  });

  it.each([
    ['Pack.ZIP', 'Pack'],
    ['Backup.Zip', 'Backup'],
    ['my.zip.zip', 'my.zip'],
    ['archive.tar', 'archive.tar'],
  ])('withoutZip(%s) = %s', (name, base) => {
    expect(withoutZip(name)).toBe(base);
  });

  it.each([
    ['', 'Мои текущие настройки', 'Мои текущие настройки'],
    ['   ', 'MyPack', 'MyPack'],
    [' Бинды ', 'MyPack', 'Бинды'],
  ])('a preset named "%s" with the fallback %s is %s', (typed, fallback, name) => {
    expect(presetName(typed, fallback)).toBe(name);
  });

  it.each([
    [new Error('boom'), 'boom'],
    ['native text', 'native text'],
    [{ code: 1 }, 'fallback'],
    [undefined, 'fallback'],
  ])('failureText(%o)', (error, text) => {
    expect(failureText(error, 'fallback')).toBe(text);
  });
});

describe('the editor checks', () => {
  const base: EditorInput = {
    editing: 'new',
    kind: 'empty',
    name: 'Моя',
    archive: '',
    folder: '/home/p/Zarvo/zarvo-moya',
    gameFolder: game,
    builds: [build('other', { clientDir: '/home/p/Builds/Other' })],
  };
  const ok = { name: null, zipPath: null, clientDir: null };

  it.each([
    { case: 'a good new build', input: {}, want: ok },
    { case: 'a blank name', input: { name: '  ' }, want: { ...ok, name: editorTexts.noName } },
    { case: 'a zip build without archive', input: { kind: 'zip' as const }, want: { ...ok, zipPath: editorTexts.noArchive } },
    { case: 'an edit ignores the archive', input: { editing: 'other', kind: 'zip' as const, folder: '/home/p/Builds/Other' }, want: ok },
    { case: 'no folder, empty kind', input: { folder: ' ' }, want: { ...ok, clientDir: editorTexts.noInstallFolder } },
    { case: 'no folder, zip kind', input: { kind: 'zip' as const, archive: '/a.zip', folder: '' }, want: { ...ok, clientDir: editorTexts.noInstallFolder } },
    { case: 'no folder, folder kind', input: { kind: 'folder' as const, folder: '' }, want: { ...ok, clientDir: editorTexts.noBuildFolder } },
    { case: 'no folder, editing', input: { editing: 'other', folder: '' }, want: { ...ok, clientDir: editorTexts.noBuildFolder } },
    { case: 'the game folder', input: { folder: game }, want: { ...ok, clientDir: editorTexts.gameFolder } },
    { case: 'the game folder by case and slash', input: { folder: ' /HOME/p/zarvo/Client/ ' }, want: { ...ok, clientDir: editorTexts.gameFolder } },
    { case: 'inside the game folder', input: { folder: `${game}/mods/extra` }, want: { ...ok, clientDir: editorTexts.gameFolder } },
    { case: 'inside it, other separators', input: { folder: '/home/p/Zarvo/client\\config' }, want: { ...ok, clientDir: editorTexts.gameFolder } },
    { case: 'holding the game folder', input: { folder: '/home/p/Zarvo' }, want: { ...ok, clientDir: editorTexts.gameFolder } },
    { case: 'a sibling sharing the prefix', input: { folder: '/home/p/Zarvo/client-extra' }, want: ok },
    { case: 'another build\'s folder', input: { folder: '/home/p/builds/other/' }, want: { ...ok, clientDir: editorTexts.taken } },
    { case: 'the edited build keeps its folder', input: { editing: 'other', folder: '/home/p/Builds/Other' }, want: ok },
    { case: 'everything at once', input: { name: '', kind: 'zip' as const, folder: '' }, want: { name: editorTexts.noName, zipPath: editorTexts.noArchive, clientDir: editorTexts.noInstallFolder } },
  ])('$case', ({ input, want }) => {
    expect(editorErrors({ ...base, ...input })).toStrictEqual(want);
  });
});

describe('card and panel texts', () => {
  it.each([
    [1, '1 мод поверх Zarvo'],
    [3, '3 мода поверх Zarvo'],
    [11, '11 модов поверх Zarvo'],
    [21, '21 мод поверх Zarvo'],
    [null, 'Моды поверх Zarvo'],
  ])('a riding build with %s compatible mods', (count, text) => {
    expect(buildSubtitle(build('a'), true, count, '26.2')).toBe(text);
  });

  it.each([
    [{ manifestUrl: 'https://example.org/m.json' }, 'Сделана под другой манифест — к Zarvo 26.2 Fabric не подключается'],
    [{ loader: 'forge', minecraft: '1.20.1' }, 'Сделана под forge 1.20.1 — к Zarvo 26.2 Fabric не подключается'],
    [{ loader: '', minecraft: '1.21' }, 'Сделана под ? 1.21 — к Zarvo 26.2 Fabric не подключается'],
  ])('a build that does not ride: %o', (extra, text) => {
    expect(buildSubtitle(build('a', extra), false, null, '26.2')).toBe(text);
  });

  it.each([
    [1, 'Несовместимы с Zarvo — уберите этот мод (в игру они не загрузятся):'],
    [2, 'Несовместимы с Zarvo — уберите эти моды (в игру они не загрузятся):'],
  ])('%i problems', (n, text) => {
    expect(problemsHead(n)).toBe(text);
  });

  it.each([
    [999, '999'],
    [1_000, '1.0 тыс.'],
    [1_500, '1.5 тыс.'],
    [2_345_678, '2.3 млн'],
  ])('%i downloads', (n, text) => {
    expect(formatDownloads(n)).toBe(text);
  });
});

describe('the Modrinth target', () => {
  const forge = build('forge', { loader: 'forge' });
  const a = build('a');
  const b = build('b');
  it.each([
    { case: 'the chosen build', builds: [a, b], chosen: 'b', active: 'a', want: 'b' },
    { case: 'a chosen build that does not ride', builds: [forge, a, b], chosen: 'forge', active: 'b', want: 'b' },
    { case: 'the active build', builds: [a, b], chosen: '', active: 'b', want: 'b' },
    { case: 'the first riding build', builds: [forge, a, b], chosen: 'gone', active: 'server', want: 'a' },
    { case: 'none', builds: [forge], chosen: '', active: 'forge', want: null },
  ])('$case', ({ builds, chosen, active, want }) => {
    expect(targetBuild(builds, chosen, active)?.id ?? null).toBe(want);
  });

  it.each([
    ['fabric-api', ['fabric_api'], true],
    ['fabric-api', ['fabric-api'], true],
    ['sodium', ['lithium'], false],
    ['fabric_api', ['fabric-api'], false],
  ])('%s among %o: %s', (slug, ids, want) => {
    expect(inServerPack(slug, new Set(ids))).toBe(want);
  });
});
