import { useReducedMotion as useLibraryReducedMotion } from 'framer-motion';

/** True when the player's system asks for reduced motion. */
export function useReducedMotion(): boolean {
  return useLibraryReducedMotion() === true;
}

/**
 * Spread on a motion element whose opacity fades in or out. With an update
 * handler framer-motion computes the frames itself rather than handing them
 * to the browser's own animations, which under WebKit return to their first
 * keyframe for a frame as they end: what had faded out flashed back. (The
 * screens' cross-fade is the stylesheet's own.)
 */
export const fadeFramesFromScript = { onUpdate: () => undefined } as const;
