/** x held within [lo, hi]; lo when x is not a number. */
export function clampTo(x: number, lo: number, hi: number): number {
  return Number.isNaN(x) || typeof x !== 'number' ? lo : Math.min(hi, Math.max(lo, x));
}
