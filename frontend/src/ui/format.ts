// Number, size and duration formatters shared by the screens.

export function clampNumber(x: number, lo: number, hi: number): number {
  if (typeof x !== 'number' || Number.isNaN(x)) return lo;
  return Math.min(hi, Math.max(lo, x));
}

export function pad2(n: number): string {
  return String(Math.trunc(Math.abs(n))).padStart(2, '0');
}

const byteUnits = ['B', 'KB', 'MB', 'GB', 'TB', 'PB'] as const;

export function formatBytes(bytes: number, digits = 1): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  const i = Math.max(0, Math.min(5, Math.floor(Math.log(bytes) / Math.log(1024))));
  const value = bytes / 1024 ** i;
  return `${value.toFixed(i === 0 ? 0 : digits)} ${byteUnits[i]}`;
}

export function percentOf(part: number, total: number): number {
  if (!Number.isFinite(total) || total <= 0) return 0;
  return clampNumber((part / total) * 100, 0, 100);
}

export function formatClock(ms: number): string {
  if (!Number.isFinite(ms) || ms <= 0) return '0:00';
  const s = Math.floor(ms / 1000);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = s % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(sec)}` : `${m}:${pad2(sec)}`;
}

export function formatGb(mb: number): string {
  if (!Number.isFinite(mb) || mb <= 0) return '0 GB';
  return `${(mb / 1024).toFixed(1)} GB`;
}

export function formatPlayTime(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds <= 0) return '0 мин';
  const t = Math.floor(seconds / 60);
  const h = Math.floor(t / 60);
  const m = t % 60;
  if (h === 0) return `${m} мин`;
  return m === 0 ? `${h} ч` : `${h} ч ${m} мин`;
}

/** Russian plural forms: [one, few, many], e.g. ["файл", "файла", "файлов"]. */
export function pluralRu<T>(n: number, [one, few, many]: readonly [T, T, T]): T {
  const r = Math.abs(n) % 100;
  const d = r % 10;
  if (r > 10 && r < 20) return many;
  if (d > 1 && d < 5) return few;
  if (d === 1) return one;
  return many;
}
