// The player's back-end session lives only in the native secret store. It is
// read afresh whenever it is needed and never cached here, so a record written
// by a token renewal is what the very next request sees.

import { commands, errorText } from './commands';

export interface StoredSession {
  accessToken: string;
  refreshToken: string;
  /** Milliseconds since the epoch. */
  expiresAt: number;
  userId: string;
}

export interface SessionTokens {
  accessToken: string;
  refreshToken: string;
  /** Seconds. */
  expiresIn: number;
}

function isStoredSession(value: unknown): value is StoredSession {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const v = value as Record<string, unknown>;
  return (
    typeof v.accessToken === 'string' &&
    typeof v.refreshToken === 'string' &&
    typeof v.userId === 'string' &&
    typeof v.expiresAt === 'number'
  );
}

export async function saveStoredSession(session: StoredSession): Promise<void> {
  await commands.secure_store_session(JSON.stringify(session));
}

/** The stored session, or null when there is none or its text is unreadable (which is left in place). */
export async function loadStoredSession(): Promise<StoredSession | null> {
  const text = await commands.secure_load_session();
  if (text === null || text === undefined || text === '') return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  return isStoredSession(value) ? value : null;
}

/** The stored session could not be removed: it is still there. */
export class StoredSessionKeptError extends Error {
  override readonly name = 'StoredSessionKeptError';
}

/** Removes the stored session; a failure rejects with a `StoredSessionKeptError` holding the native text. */
export async function clearStoredSession(): Promise<void> {
  try {
    await commands.secure_clear_session();
  } catch (error) {
    throw new StoredSessionKeptError(errorText(error));
  }
}

/** Builds the record for freshly issued tokens, saves it and hands it back. */
export async function storeTokens(
  tokens: SessionTokens,
  userId: string,
  now: () => number = Date.now,
): Promise<StoredSession> {
  const session: StoredSession = {
    accessToken: tokens.accessToken,
    refreshToken: tokens.refreshToken,
    expiresAt: now() + tokens.expiresIn * 1000,
    userId,
  };
  await saveStoredSession(session);
  return session;
}
