// The native side's settings rules, so store and screen tests see the same
// normalised records that a real save answers with.

import type { BuildEntry, Settings, UiStyle } from '../../src/core/nativeTypes';

export class InvalidArgs extends Error {}

const uiStyles: readonly UiStyle[] = ['glass', 'flat', 'pixel', 'space'];

export function defaultSettings(dataRoot: string): Settings {
  return {
    clientDir: `${dataRoot}/client`,
    ramMb: 4096,
    javaPath: null,
    autoConnect: true,
    closeOnLaunch: false,
    minimizeOnLaunch: true,
    autoCheckUpdates: true,
    fullscreen: false,
    jvmArgs: '',
    accentHue: 262,
    accentSat: 83,
    uiStyle: 'glass',
    halloween: true,
    invisible: false,
    builds: [],
    activeBuildId: 'server',
    serverConfigPreset: '',
  };
}

type Raw = Record<string, unknown>;

function typed<T>(record: Raw, key: string, check: (v: unknown) => boolean, what: string, fallback: T): T {
  const value = record[key];
  if (value === undefined) return fallback;
  if (!check(value)) throw new InvalidArgs(`invalid type for \`${key}\`: expected ${what}`);
  return value as T;
}

const isText = (v: unknown) => typeof v === 'string';
const isTextOrNull = (v: unknown) => v === null || typeof v === 'string';
const isBool = (v: unknown) => typeof v === 'boolean';
const isNumber = (v: unknown) => typeof v === 'number';
const isU32 = (v: unknown) => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 0xffffffff;

function readBuild(raw: unknown): BuildEntry {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) {
    throw new InvalidArgs('invalid type for a build: expected an object');
  }
  const r = raw as Raw;
  for (const key of ['id', 'name', 'clientDir']) {
    if (r[key] === undefined) throw new InvalidArgs(`missing field \`${key}\``);
  }
  return {
    id: typed(r, 'id', isText, 'a string', ''),
    name: typed(r, 'name', isText, 'a string', ''),
    clientDir: typed(r, 'clientDir', isText, 'a string', ''),
    manifestUrl: typed(r, 'manifestUrl', isText, 'a string', ''),
    minecraft: typed(r, 'minecraft', isText, 'a string', ''),
    loader: typed(r, 'loader', isText, 'a string', ''),
    loaderVersion: typed<string | null>(r, 'loaderVersion', isTextOrNull, 'a string or null', null),
    configPreset: typed(r, 'configPreset', isText, 'a string', ''),
  };
}

function keptBuilds(builds: BuildEntry[]): BuildEntry[] {
  const seen = new Set<string>();
  const kept: BuildEntry[] = [];
  for (const build of builds) {
    const id = build.id.trim();
    if (id === '' || id === 'server' || seen.has(id)) continue;
    if (build.name.trim() === '' || build.clientDir.trim() === '') continue;
    const fromManifest = build.manifestUrl.trim() !== '';
    const fromVersion = build.minecraft.trim() !== '' && build.loader.trim() !== '';
    if (!fromManifest && !fromVersion) continue;
    seen.add(id);
    const loaderVersion = build.loaderVersion?.trim() ? build.loaderVersion : null;
    kept.push({ ...build, loader: build.loader.trim().toLowerCase(), loaderVersion });
  }
  return kept;
}

/** Reads a whole settings record as a save does: missing keys take defaults, then the rules apply. */
export function normaliseSettings(raw: unknown, dataRoot: string): Settings {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) {
    throw new InvalidArgs('invalid type: expected a settings object');
  }
  const r = raw as Raw;
  const d = defaultSettings(dataRoot);

  const clientDir = typed(r, 'clientDir', isText, 'a string', d.clientDir).trim();
  const ramMb = typed(r, 'ramMb', isU32, 'u32', d.ramMb);
  const javaPath = typed<string | null>(r, 'javaPath', isTextOrNull, 'a string or null', null);
  const closeOnLaunch = typed(r, 'closeOnLaunch', isBool, 'a boolean', d.closeOnLaunch);
  const hue = typed(r, 'accentHue', isNumber, 'f32', d.accentHue);
  const sat = typed(r, 'accentSat', isNumber, 'f32', d.accentSat);
  const uiStyle = typed(r, 'uiStyle', isText, 'a string', d.uiStyle as string);
  const rawBuilds = typed<unknown[]>(r, 'builds', Array.isArray, 'a sequence', []);
  const builds = keptBuilds(rawBuilds.map(readBuild));
  const activeBuildId = typed(r, 'activeBuildId', isText, 'a string', d.activeBuildId);

  return {
    clientDir: clientDir === '' ? d.clientDir : clientDir,
    ramMb: Math.min(32768, Math.max(1024, ramMb)),
    javaPath: javaPath?.trim() ? javaPath.trim() : null,
    autoConnect: typed(r, 'autoConnect', isBool, 'a boolean', d.autoConnect),
    closeOnLaunch,
    minimizeOnLaunch: closeOnLaunch ? false : typed(r, 'minimizeOnLaunch', isBool, 'a boolean', d.minimizeOnLaunch),
    autoCheckUpdates: typed(r, 'autoCheckUpdates', isBool, 'a boolean', d.autoCheckUpdates),
    fullscreen: typed(r, 'fullscreen', isBool, 'a boolean', d.fullscreen),
    jvmArgs: typed(r, 'jvmArgs', isText, 'a string', d.jvmArgs).trim(),
    accentHue: Number.isFinite(hue) ? ((hue % 360) + 360) % 360 : 262,
    accentSat: Number.isFinite(sat) ? Math.min(100, Math.max(0, sat)) : 83,
    uiStyle: (uiStyles as readonly string[]).includes(uiStyle) ? (uiStyle as UiStyle) : 'glass',
    halloween: typed(r, 'halloween', isBool, 'a boolean', d.halloween),
    invisible: typed(r, 'invisible', isBool, 'a boolean', d.invisible),
    builds,
    activeBuildId:
      activeBuildId === 'server' || builds.some((b) => b.id === activeBuildId) ? activeBuildId : 'server',
    serverConfigPreset: typed(r, 'serverConfigPreset', isText, 'a string', d.serverConfigPreset).trim(),
  };
}
