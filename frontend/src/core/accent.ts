// The player's accent colour (a hue and a saturation) and the palette derived
// from it, published as CSS variables on the page's root element.

import type { Settings, UiStyle } from './nativeTypes';

export const defaultAccentHue = 262;
export const defaultAccentSat = 83;
/** The hue the logo artwork is drawn in. */
export const logoHue = 219;

export interface Hsl {
  h: number;
  s: number;
  l: number;
}

export interface AccentPalette {
  from: Hsl;
  to: Hsl;
  text: Hsl;
}

export type Rgb = [number, number, number];

function wrapHue(h: number): number {
  return ((h % 360) + 360) % 360;
}

function clampSat(s: number): number {
  return Math.min(100, Math.max(0, s));
}

export function accentPalette(hue: number, sat: number): AccentPalette {
  const h = wrapHue(hue);
  const s = clampSat(sat);
  return {
    from: { h, s, l: 58 },
    to: { h: wrapHue(h + 9), s: Math.min(100, s + 8), l: 65 },
    text: { h, s: Math.min(s, 90), l: 85 },
  };
}

export function hslToRgb({ h, s, l }: Hsl): Rgb {
  const sf = s / 100;
  const lf = l / 100;
  const c = (1 - Math.abs(2 * lf - 1)) * sf;
  const hp = wrapHue(h) / 60;
  const x = c * (1 - Math.abs((hp % 2) - 1));
  let rgb: [number, number, number];
  if (hp < 1) rgb = [c, x, 0];
  else if (hp < 2) rgb = [x, c, 0];
  else if (hp < 3) rgb = [0, c, x];
  else if (hp < 4) rgb = [0, x, c];
  else if (hp < 5) rgb = [x, 0, c];
  else rgb = [c, 0, x];
  const m = lf - c / 2;
  // Math.round rounds halves up, as the palette's published values expect.
  return rgb.map((v) => Math.round((v + m) * 255)) as Rgb;
}

export function rgbHex([r, g, b]: Rgb): string {
  return '#' + [r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('');
}

export function hslHex(color: Hsl): string {
  return rgbHex(hslToRgb(color));
}

/** The accent colour proper: what leaves the front end (sign-ins, heartbeats, the game). */
export function accentHex(hue: number, sat: number): string {
  return hslHex(accentPalette(hue, sat).from);
}

export function settingsAccent(settings: Partial<Pick<Settings, 'accentHue' | 'accentSat'>> | null | undefined): string {
  return accentHex(settings?.accentHue ?? defaultAccentHue, settings?.accentSat ?? defaultAccentSat);
}

function rootElement(): HTMLElement | null {
  return typeof document === 'undefined' ? null : document.documentElement;
}

export function applyAccentVariables(hue: number, sat: number): void {
  const root = rootElement();
  if (!root) return;
  const palette = accentPalette(hue, sat);
  const from = hslToRgb(palette.from);
  const to = hslToRgb(palette.to);
  const style = root.style;
  style.setProperty('--accent-from', rgbHex(from));
  style.setProperty('--accent-to', rgbHex(to));
  style.setProperty('--accent-from-rgb', from.join(', '));
  style.setProperty('--accent-to-rgb', to.join(', '));
  style.setProperty('--accent-text', hslHex(palette.text));
  style.setProperty('--accent-logo-rotate', `${Math.round(palette.from.h - logoHue)}deg`);
}

export function applyUiStyle(style: UiStyle | null | undefined): void {
  const root = rootElement();
  if (!root) return;
  root.setAttribute('data-style', style ?? 'glass');
}
