import { defineConfig } from 'vitest/config';

// Checks of the built bundle (dist-test) in Debian's chromium.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/playwright/**/*.test.ts'],
    // A page's check may take several times longer on a busy machine than on a
    // quiet one (where the longest row takes about 15 s): its limit leaves that room.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    // chromium draws on the CPU here, a few frames a second on a busy machine: a
    // poll waits for what the page reports as long as that may take.
    expect: { poll: { timeout: 20_000 } },
  },
});
