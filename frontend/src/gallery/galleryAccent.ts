// The accent variables for the gallery page alone, so the widgets can be seen
// in any colour from the address (h, s as in the settings).

function channel(h: number, s: number, l: number, n: number): number {
  const k = (n + h / 30) % 12;
  const a = (s / 100) * Math.min(l / 100, 1 - l / 100);
  return Math.round((l / 100 - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))) * 255);
}

function rgb(h: number, s: number, l: number): [number, number, number] {
  return [channel(h, s, l, 0), channel(h, s, l, 8), channel(h, s, l, 4)];
}

function hex([r, g, b]: [number, number, number]): string {
  return `#${[r, g, b].map((c) => c.toString(16).padStart(2, '0')).join('')}`;
}

export function applyGalleryAccent(hue: number, sat: number): void {
  const h = ((hue % 360) + 360) % 360;
  const s = Math.min(100, Math.max(0, sat));
  const from = rgb(h, s, 58);
  const to = rgb((h + 9) % 360, Math.min(100, s + 8), 65);
  const text = rgb(h, Math.min(s, 90), 85);
  const root = document.documentElement.style;
  root.setProperty('--accent-from', hex(from));
  root.setProperty('--accent-to', hex(to));
  root.setProperty('--accent-from-rgb', from.join(', '));
  root.setProperty('--accent-to-rgb', to.join(', '));
  root.setProperty('--accent-text', hex(text));
  root.setProperty('--accent-logo-rotate', `${Math.round(h - 219)}deg`);
}
