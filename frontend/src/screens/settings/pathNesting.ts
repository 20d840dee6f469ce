import type { BuildEntry } from '../../core/nativeTypes';

// Folders compare as the launcher's path rule does: trimmed, without trailing
// separators, ignoring case. Nesting is decided at separator boundaries, so
// "/a/bc" does not lie inside "/a/b".
function normalised(path: string): string {
  return path.trim().replace(/[\\/]+$/, '').toLowerCase();
}

function within(inner: string, outer: string): boolean {
  return inner.length > outer.length && inner.startsWith(outer) && /[\\/]/.test(inner[outer.length]!);
}

/** True when the two folders are the same, or one lies inside the other. */
export function foldersNest(a: string, b: string): boolean {
  const x = normalised(a);
  const y = normalised(b);
  if (x === '' || y === '') return false;
  return x === y || within(x, y) || within(y, x);
}

/**
 * The player's build whose folder a client folder would collide with: the sync
 * cleans the client folder's managed folders, so neither may hold the other.
 */
export function nestedBuild(clientDir: string, builds: readonly BuildEntry[]): BuildEntry | null {
  return builds.find((build) => foldersNest(clientDir, build.clientDir)) ?? null;
}

export function buildFolderText(name: string): string {
  return `Это папка вашей сборки «${name}» — для Zarvo выберите другую.`;
}
