// A plain player skin for pictures of the screens (64x64: skin, shirt, trousers).
import { writePng, type Rgba } from './png';

const skinTone: Rgba = [226, 170, 130, 255];
const hair: Rgba = [70, 45, 30, 255];
const eye: Rgba = [60, 80, 200, 255];
const shirt: Rgba = [40, 170, 170, 255];
const trousers: Rgba = [50, 60, 150, 255];
const shoe: Rgba = [70, 70, 70, 255];

const inside = (x: number, y: number, sx: number, sy: number, w: number, h: number) =>
  x >= sx && x < sx + w && y >= sy && y < sy + h;

export function samplePlayerSkin(): Buffer {
  return writePng(64, 64, (x, y) => {
    if (inside(x, y, 8, 8, 8, 8)) {
      const fx = x - 8;
      const fy = y - 8;
      if (fy < 2) return hair;
      if (fy === 4 && (fx === 2 || fx === 5)) return eye;
      if (fy === 6 && fx >= 3 && fx <= 4) return [150, 90, 70, 255];
      return skinTone;
    }
    if (inside(x, y, 20, 20, 8, 12)) return shirt;
    if (inside(x, y, 44, 20, 4, 12) || inside(x, y, 36, 52, 4, 12)) return y % 16 < 8 && y < 28 ? shirt : skinTone;
    if (inside(x, y, 4, 20, 4, 12) || inside(x, y, 20, 52, 4, 12)) return y % 32 >= 29 || y >= 61 ? shoe : trousers;
    return undefined;
  });
}
