// Shared set-up for store tests: a fresh store module (its timers, counters and
// subscriptions start anew), a fake native and the fake back end behind it.
import { afterAll, beforeAll, beforeEach, vi } from 'vitest';
import { startFakeBackend, type FakeBackend } from '../backend/server.mjs';
import { installFakeNative, serveBackend, type FakeNative, type FakeNativeOptions } from './native';

export type StoreModule = typeof import('../../src/store');

export interface Harness {
  native: FakeNative;
  store: StoreModule['useLauncherStore'];
  mod: StoreModule;
}

export async function freshHarness(fake: FakeBackend, options: FakeNativeOptions = {}): Promise<Harness> {
  vi.resetModules();
  const native = serveBackend(installFakeNative(options), fake.origin);
  const mod = await import('../../src/store');
  return { native, store: mod.useLauncherStore, mod };
}

/** Signs a player in on the fake back end and puts the session into the fake secret store. */
export function storeSession(fake: FakeBackend, native: FakeNative, seed: Parameters<FakeBackend['addUser']>[0]) {
  const user = fake.addUser(seed);
  const { accessToken, refreshToken } = fake.issueTokens(user.id);
  native.session = JSON.stringify({ accessToken, refreshToken, expiresAt: Date.now() + 3_600_000, userId: user.id });
  return { user, accessToken, refreshToken };
}

/** Lets pending promise callbacks and loopback I/O run (real timers only). */
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * One fake back end for the whole test file, emptied before each test; `fresh`
 * then builds each test's harness. Hands back live getters.
 */
export function useFakeBackend(fresh: (fake: FakeBackend) => Promise<Harness> = (fake) => freshHarness(fake)) {
  const live = {} as { fake: FakeBackend; h: Harness };
  beforeAll(async () => {
    live.fake = await startFakeBackend({ port: 0 });
  });
  afterAll(() => live.fake.close());
  beforeEach(async () => {
    live.fake.reset();
    live.h = await fresh(live.fake);
  });
  return live;
}
