// @ts-check
// Keeps the fake back end's memory in a file, so a stand-in session that is
// started again finds its accounts, tokens and what the players did. The
// state holds Maps, Sets and byte buffers (skins), written as tagged values.

import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { freshState } from './state.mjs';

/** @param {string} _key @param {unknown} value */
function tag(_key, value) {
  if (value instanceof Map) return { $map: [...value.entries()] };
  if (value instanceof Set) return { $set: [...value] };
  // Buffer.toJSON runs before the replacer sees the value.
  if (value && typeof value === 'object' && /** @type {any} */ (value).type === 'Buffer' && Array.isArray(/** @type {any} */ (value).data)) {
    return { $bytes: Buffer.from(/** @type {any} */ (value).data).toString('base64') };
  }
  return value;
}

/** @param {string} _key @param {any} value */
function untag(_key, value) {
  if (value && typeof value === 'object' && !Array.isArray(value)) {
    if (Array.isArray(value.$map)) return new Map(value.$map);
    if (Array.isArray(value.$set)) return new Set(value.$set);
    if (typeof value.$bytes === 'string') return Buffer.from(value.$bytes, 'base64');
  }
  return value;
}

/** Faults are one-off switches of a test, never kept. @param {import('./state.mjs').FakeState} state */
export function encodeState(state) {
  const { faults: _faults, ...kept } = state;
  return JSON.stringify(kept, tag);
}

/** @param {string} text @returns {import('./state.mjs').FakeState} */
export function decodeState(text) {
  return { ...freshState(), ...JSON.parse(text, untag), faults: new Map() };
}

/**
 * The state saved at `path`, or a fresh one when there is no file yet.
 * @param {string} path
 */
export function loadState(path) {
  let text;
  try {
    text = readFileSync(path, 'utf8');
  } catch (error) {
    if (/** @type {NodeJS.ErrnoException} */ (error).code === 'ENOENT') return freshState();
    throw error;
  }
  return decodeState(text);
}

/**
 * Writes the state whole: a sibling first, renamed over the file, so a session
 * killed while saving keeps the last whole state.
 * @param {string} path @param {import('./state.mjs').FakeState} state
 */
export function saveState(path, state) {
  const temporary = `${path}.${process.pid}.tmp`;
  writeFileSync(temporary, encodeState(state), { mode: 0o600 });
  renameSync(temporary, path);
}
