import { defineConfig } from 'vitest/config';

// Checks of the built bundle (dist-test) in Debian's chromium.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/playwright/**/*.test.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
