// Pure pieces of the Builds screen: texts derived from paths and errors, the
// editor's checks, and the styles its panels share.

import type { CSSProperties } from 'react';
import { samePath } from '../../core/builds';
import type { BuildEntry } from '../../core/nativeTypes';
import { pluralRu } from '../../ui/format';
import { foldersNest } from '../settings/pathNesting';

/** A failure's words: an error's message, a text itself, else the fallback. */
export function failureText(error: unknown, fallback: string): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  return fallback;
}

/** The text after the last slash or backslash; the whole text when there is none. */
export function lastPathPart(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? path : path.slice(cut + 1);
}

/** `name` without a final ".zip", in any case. */
export function withoutZip(name: string): string {
  return name.replace(/\.zip$/i, '');
}

const containerFolders = new Set(['mods', 'minecraft', '.minecraft']);

/** A build's name from its folder: the innermost part that is not a mods or game folder. */
export function buildNameFromFolder(path: string): string {
  const parts = path.split(/[/\\]+/).filter((p) => p !== '');
  for (let i = parts.length - 1; i >= 0; i--) {
    if (!containerFolders.has(parts[i]!.toLowerCase())) return parts[i]!;
  }
  return lastPathPart(path);
}

export type SourceKind = 'empty' | 'folder' | 'zip';

export const buildSources: readonly { value: SourceKind; label: string; hint: string }[] = [
  { value: 'empty', label: 'С нуля', hint: 'Пустая сборка — моды добавите ниже из Modrinth.' },
  { value: 'folder', label: 'Из папки', hint: 'У вас уже есть папка сборки (с mods, config и т.д.).' },
  { value: 'zip', label: 'Из ZIP-архива', hint: 'Сборка в архиве — лаунчер сам её распакует.' },
];

export interface FieldErrors {
  name: string | null;
  zipPath: string | null;
  clientDir: string | null;
}

export const noFieldErrors: FieldErrors = { name: null, zipPath: null, clientDir: null };

export interface EditorInput {
  /** "new", or the id of the build being edited. */
  editing: string;
  kind: SourceKind;
  name: string;
  archive: string;
  folder: string;
  gameFolder: string;
  builds: readonly Pick<BuildEntry, 'id' | 'clientDir'>[];
}

export const editorTexts = {
  noName: 'Введите название сборки.',
  noArchive: 'Выберите ZIP-архив сборки.',
  noBuildFolder: 'Выберите папку сборки.',
  noInstallFolder: 'Укажите папку для сборки.',
  gameFolder: 'Это папка самой сборки Zarvo — выберите другую.',
  taken: 'Эта папка уже занята другой сборкой.',
} as const;

/**
 * The editor's checks, every error at its field. A build folder may not be the
 * game folder, lie inside it or hold it: the sync cleans the game's managed
 * folders and would delete the build's files.
 */
export function editorErrors(input: EditorInput): FieldErrors {
  const isNew = input.editing === 'new';
  const kind: SourceKind = isNew ? input.kind : 'folder';
  const folder = input.folder.trim();
  let clientDir: string | null = null;
  if (folder === '') {
    clientDir = kind === 'folder' ? editorTexts.noBuildFolder : editorTexts.noInstallFolder;
  } else if (foldersNest(folder, input.gameFolder)) {
    clientDir = editorTexts.gameFolder;
  } else if (input.builds.some((b) => b.id !== input.editing && samePath(b.clientDir, folder))) {
    clientDir = editorTexts.taken;
  }
  return {
    name: input.name.trim() === '' ? editorTexts.noName : null,
    zipPath: isNew && kind === 'zip' && input.archive.trim() === '' ? editorTexts.noArchive : null,
    clientDir,
  };
}

export const hasFieldError = (errors: FieldErrors) =>
  errors.name !== null || errors.zipPath !== null || errors.clientDir !== null;

export const modWords = ['мод', 'мода', 'модов'] as const;
export const fileWords = ['файл', 'файла', 'файлов'] as const;

export const filesText = (n: number) => `${n} ${pluralRu(n, fileWords)}`;

/** The card's subtitle. */
export function buildSubtitle(
  build: Pick<BuildEntry, 'manifestUrl' | 'loader' | 'minecraft'>,
  rides: boolean,
  compatibleCount: number | null,
  packMinecraft: string,
): string {
  if (!rides) {
    const what = build.manifestUrl.trim() !== '' ? 'другой манифест' : `${build.loader || '?'} ${build.minecraft}`;
    return `Сделана под ${what} — к Zarvo ${packMinecraft} Fabric не подключается`;
  }
  if (compatibleCount === null) return 'Моды поверх Zarvo';
  return `${compatibleCount} ${pluralRu(compatibleCount, modWords)} поверх Zarvo`;
}

export function problemsHead(count: number): string {
  return `Несовместимы с Zarvo — уберите ${count === 1 ? 'этот мод' : 'эти моды'} (в игру они не загрузятся):`;
}

export const selectStyle: CSSProperties = {
  width: '100%',
  height: 40,
  padding: '0 10px',
  borderRadius: 12,
  background: 'rgba(255,255,255,0.05)',
  border: '1px solid rgba(255,255,255,0.14)',
  color: '#f5f7ff',
  fontSize: 13,
  fontFamily: 'inherit',
  colorScheme: 'dark',
};

export const presetSelectStyle: CSSProperties = { ...selectStyle, height: 34, maxWidth: 320 };

export const noteStyle: CSSProperties = {
  fontSize: 12.5,
  color: 'rgba(232,236,247,0.55)',
  lineHeight: 1.5,
  background: 'rgba(255,255,255,0.03)',
  border: '1px solid rgba(255,255,255,0.08)',
  borderRadius: 12,
  padding: '10px 12px',
};

export const dimText = (alpha: number) => `rgba(232,236,247,${alpha})`;
