// Shared set-up for store tests: a fresh store module (its timers, counters and
// subscriptions start anew), a fake native and the fake back end behind it.
import { afterAll, beforeAll, beforeEach, vi } from 'vitest';
import { startFakeBackend, type FakeBackend } from '../backend/server.mjs';
import { FakeNative, installFakeNative, serveBackend, type FakeNativeOptions } from './native';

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
 * then builds each test's harness (a store harness when not given). Hands back
 * live getters.
 */
export function useFakeBackend(): { fake: FakeBackend; h: Harness };
export function useFakeBackend<T>(fresh: (fake: FakeBackend) => Promise<T>): { fake: FakeBackend; h: T };
export function useFakeBackend<T>(fresh?: (fake: FakeBackend) => Promise<T>) {
  const make = fresh ?? ((fake: FakeBackend) => freshHarness(fake));
  const live = {} as { fake: FakeBackend; h: T | Harness };
  beforeAll(async () => {
    live.fake = await startFakeBackend({ port: 0 });
  });
  afterAll(() => live.fake.close());
  beforeEach(async () => {
    live.fake.reset();
    live.h = await make(live.fake);
  });
  return live;
}

/** A fresh fake native serving `fake`, set as the page's bridge, for tests of the back-end client without a store. */
export async function nativeOnWindow(fake: FakeBackend): Promise<FakeNative> {
  const native = serveBackend(new FakeNative(), fake.origin);
  (globalThis as { window?: unknown }).window = { __ZL__: native };
  return native;
}
