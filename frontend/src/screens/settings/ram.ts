import { ramLimits } from '../../store';

export type RamLevel = 'ok' | 'low' | 'high' | 'danger';

export const ramAdviceColors: Record<RamLevel, string> = {
  ok: '#6ee7b7',
  low: '#fcd34d',
  high: '#fcd34d',
  danger: '#fda4af',
};

export function snapRam(mb: number): number {
  return Math.floor(mb / ramLimits.step) * ramLimits.step;
}

/** The most the game may get: everything but 2 GB of the computer's memory. */
export function ramSliderMax(systemRamMb: number): number {
  if (systemRamMb <= 0) return ramLimits.max;
  return Math.min(ramLimits.max, snapRam(Math.max(ramLimits.min, systemRamMb - 2048)));
}

export function recommendedRam(systemRamMb: number): number {
  if (systemRamMb <= 0) return ramLimits.default;
  const n = Math.min(Math.max(snapRam(systemRamMb * 0.4), 3072), 6144);
  return Math.max(ramLimits.min, Math.min(n, snapRam(systemRamMb * 0.6)));
}

export interface RamAdvice {
  level: RamLevel;
  message: string;
}

export function ramAdvice(ramMb: number, systemRamMb: number): RamAdvice {
  if (systemRamMb > 0 && ramMb > systemRamMb * 0.6) {
    return {
      level: 'danger',
      message:
        'Слишком много: системе и браузеру не хватит памяти, Windows начнёт сбрасывать её на диск — будут сильные лаги. Оставьте свободными хотя бы 40 % ОЗУ.',
    };
  }
  if (ramMb > 8192) {
    return {
      level: 'high',
      message: 'Больше 8 ГБ этой сборке не нужно: FPS от этого не растёт, а паузы на сборку мусора становятся длиннее.',
    };
  }
  if (ramMb < 3072) return { level: 'low', message: 'Маловато для сборки с модами — возможны вылеты из-за нехватки памяти.' };
  return { level: 'ok', message: 'Оптимально для сборки Zarvo.' };
}
