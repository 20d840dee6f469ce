import { useReducedMotion as useLibraryReducedMotion } from 'framer-motion';

/** True when the player's system asks for reduced motion. */
export function useReducedMotion(): boolean {
  return useLibraryReducedMotion() === true;
}
