// @ts-check
// Keeps the fake back end's memory in a file, so a stand-in session that is
// started again finds its accounts, tokens and what the players did. The
// state holds Maps, Sets and byte buffers (skins), written as tagged values.

import { lstatSync, readFileSync, readlinkSync, renameSync, writeFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { freshCommunity } from './community.mjs';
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

/** A state file this back end cannot use; its message is one line naming the file. */
export class StateFileError extends Error {
  /** @param {string} path @param {string} reason */
  constructor(path, reason) {
    const said = reason.replace(/\s+/g, ' ').trim();
    super(`fake back end: cannot use its state file ${path} (${said}); delete build/standin-session, or that file, to start afresh`);
    this.name = 'StateFileError';
  }
}

/** @param {unknown} value */
const kindOf = (value) =>
  value instanceof Map ? 'map' : value instanceof Set ? 'set' : Array.isArray(value) ? 'list' : value === null ? 'null' : typeof value;

/**
 * The first key of `saved` whose kind differs from the fresh record's (a file of an older shape).
 * @param {Record<string, unknown>} fresh @param {Record<string, unknown>} saved @param {string[]} free keys of any kind
 */
function misshapen(fresh, saved, free = []) {
  return Object.keys(fresh).find((key) => !free.includes(key) && key in saved && kindOf(saved[key]) !== kindOf(fresh[key]));
}

/** @param {string} text @returns {import('./state.mjs').FakeState} */
export function decodeState(text) {
  const saved = JSON.parse(text, untag);
  if (kindOf(saved) !== 'object') throw new TypeError('not a saved state');
  const wrong = misshapen(freshState(), saved, ['manifest']) ?? misshapen(freshCommunity(), saved.community ?? {});
  if (wrong !== undefined) throw new TypeError(`"${wrong}" is not of this version's shape`);
  for (const user of saved.users?.values() ?? []) {
    if (kindOf(user) !== 'object' || typeof user.id !== 'string' || typeof user.nickname !== 'string') {
      throw new TypeError('an account is not of this version\'s shape');
    }
  }
  return { ...freshState(), ...saved, faults: new Map() };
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
    const code = /** @type {NodeJS.ErrnoException} */ (error).code;
    if (code === 'ENOENT') return freshState();
    throw new StateFileError(path, code ?? String(error));
  }
  try {
    return decodeState(text);
  } catch (error) {
    throw new StateFileError(path, error instanceof Error ? error.message : String(error));
  }
}

/** The file a chain of links at `path` leads to, also when it does not exist yet. @param {string} path */
function linkedFile(path) {
  let target = path;
  for (let hops = 0; hops < 40; hops++) {
    let link;
    try {
      link = lstatSync(target).isSymbolicLink() ? readlinkSync(target) : null;
    } catch {
      link = null; // not there yet: it is made where it is named
    }
    if (link === null) return target;
    target = resolve(dirname(target), link);
  }
  return target;
}

/**
 * Writes the state whole: a sibling first, renamed over the file, so a session
 * killed while saving keeps the last whole state. A state file that is a link
 * is written through: the file it leads to is the one replaced.
 * @param {string} path @param {import('./state.mjs').FakeState} state
 */
export function saveState(path, state) {
  const target = linkedFile(path);
  const temporary = join(dirname(target), `.${basename(target)}.${process.pid}.tmp`);
  writeFileSync(temporary, encodeState(state), { mode: 0o600 });
  renameSync(temporary, target);
}
