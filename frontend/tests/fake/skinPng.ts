// Skin pictures in chosen colours, so the heads of a library can be told apart.
import { writePng } from './png';

export type Rgb = [number, number, number];

export function skinPng(face: Rgb = [230, 170, 120], hair: Rgb = [70, 45, 30], height = 64): Buffer {
  return writePng(64, height, (x, y) => {
    if (y >= 8 && y < 16 && x >= 8 && x < 16) return [...face, 255];
    if (y >= 8 && y < 10 && x >= 40 && x < 48) return [...hair, 255];
    // Overlay areas stay clear, so the base layer shows.
    if ((y < 16 && x >= 32) || (y >= 32 && y < 48) || (y >= 48 && (x < 16 || x >= 48))) return undefined;
    if (y >= 48 && x >= 32) return [...face, 255];
    if (y >= 20 && y < 32 && x >= 44 && x < 52) return [...face, 255];
    if (y >= 20 && y < 32 && x < 16) return [30, 40, 90, 255];
    return [40, 90, 160, 255];
  });
}

export const pngDataUrl = (png: Buffer) => `data:image/png;base64,${png.toString('base64')}`;
