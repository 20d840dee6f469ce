// Pure helpers about the server's build and the player's own builds, shared by
// the store, the PLAY flow and the screens.

import { commands } from './commands';
import type { BuildEntry, ListedEndpoint, ServerTarget, Settings } from './nativeTypes';

export const serverBuildId = 'server';
export const serverBuildName = 'Сервер Zarvo';
export const defaultPackMinecraft = '26.2';
export const defaultLoader = 'fabric';

export interface ActiveBuild {
  id: string;
  name: string;
  isServer: boolean;
  isLocal: boolean;
  clientDir: string;
  manifestUrl: string | null;
  minecraft: string;
  loader: string;
  loaderVersion: string | null;
}

export function isLocalBuild(build: Pick<BuildEntry, 'manifestUrl'>): boolean {
  return (build.manifestUrl ?? '').trim() === '';
}

/** A local build whose mods go on top of the server pack; the loader is compared exactly. */
export function ridesOnServerPack(build: Pick<BuildEntry, 'manifestUrl' | 'loader'>): boolean {
  return isLocalBuild(build) && (build.loader === '' || build.loader === defaultLoader);
}

export function resolveActiveBuild(settings: Pick<Settings, 'activeBuildId' | 'builds' | 'clientDir'>): ActiveBuild {
  const id = settings.activeBuildId === '' ? serverBuildId : settings.activeBuildId;
  const build = id === serverBuildId ? undefined : settings.builds.find((b) => b.id === id);
  if (!build) {
    return {
      id: serverBuildId,
      name: serverBuildName,
      isServer: true,
      isLocal: false,
      clientDir: settings.clientDir,
      manifestUrl: null,
      minecraft: '',
      loader: '',
      loaderVersion: null,
    };
  }
  const local = isLocalBuild(build);
  return {
    id: build.id,
    name: build.name,
    isServer: false,
    isLocal: local,
    clientDir: build.clientDir,
    manifestUrl: local ? null : build.manifestUrl,
    minecraft: build.minecraft,
    loader: build.loader,
    loaderVersion: build.loaderVersion,
  };
}

export function parentDir(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut <= 0 ? path : path.slice(0, cut);
}

export function newBuildDir(clientDir: string, name: string): string {
  const sep = clientDir.includes('\\') ? '\\' : '/';
  const slug =
    name
      .trim()
      .toLowerCase()
      .replace(/[^\p{L}\p{N}]+/gu, '-')
      .replace(/^-+|-+$/g, '') || 'build';
  return `${parentDir(clientDir)}${sep}zarvo-${slug}`;
}

function pathKey(path: string): string {
  return path.trim().replace(/[/\\]+$/, '').toLowerCase();
}

export function samePath(a: string, b: string): boolean {
  return pathKey(a) === pathKey(b);
}

/** Splits the player's JVM argument text into words: quotes group, no escape character. */
export function splitJvmArgs(text: string | null | undefined): string[] {
  const words: string[] = [];
  if (!text) return words;
  let word = '';
  let started = false;
  let quote: string | null = null;
  for (const ch of text) {
    if (quote !== null) {
      if (ch === quote) quote = null;
      else word += ch;
      started = true;
    } else if (ch === '"' || ch === "'") {
      quote = ch;
      started = true;
    } else if (ch === ' ' || ch === '\t' || ch === '\n' || ch === '\r') {
      if (started) words.push(word);
      word = '';
      started = false;
    } else {
      word += ch;
      started = true;
    }
  }
  if (started) words.push(word);
  return words;
}

interface ServerEntry {
  host?: string | null;
  port?: number | null;
  label?: string | null;
}

function serverEntries(server: ServerTarget): ServerEntry[] {
  if (server.endpoints && server.endpoints.length > 0) return server.endpoints;
  return [{ host: server.host, port: server.port, label: server.name ?? null }];
}

/** The value of the game's server-list property; empty when there is nothing to pass. */
export function serversProperty(server: ServerTarget | null | undefined): string {
  if (!server) return '';
  return serverEntries(server)
    .filter((e) => typeof e.host === 'string' && e.host !== '')
    .map((e) => `${e.host}:${e.port ? e.port : 25565}|${encodeURIComponent(e.label ?? '')}`)
    .join(';');
}

export interface ServerChoice {
  host: string | null;
  port: number | null;
  label: string | null;
}

/** The address a launch connects to: the best reachable endpoint, else the manifest's own server. */
export async function chooseServer(server: ServerTarget | null | undefined): Promise<ServerChoice> {
  if (!server) return { host: null, port: null, label: null };
  const endpoints: ListedEndpoint[] = server.endpoints ?? [];
  if (endpoints.length >= 2) {
    try {
      const results = await commands.probe_servers(endpoints);
      const best = results.find((r) => r.reachable);
      if (best) return { host: best.host, port: best.port, label: best.label || best.region || null };
    } catch {
      // A failed probe falls back to the manifest's own server.
    }
  }
  return { host: server.host ?? null, port: server.port ?? null, label: server.name ?? null };
}
