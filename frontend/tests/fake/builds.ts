// Scripted answers of the build, mod-check, Modrinth and config-preset commands
// on top of a FakeNative. Any of these commands can be held: its calls then wait
// until the test releases them, one by one and in any order.

import type { BuildEntry, ConfigPreset, ModCheckResult, SearchHit } from '../../src/core/nativeTypes';
import type { Args, FakeNative } from './native';

export interface HeldCall {
  name: string;
  args: Args;
  release(): void;
}

const allCompatible: ModCheckResult = { compatible: [], problems: [], addModsArg: null };

export class BuildCommands {
  /** The preset list, newest first, as the native list keeps it. */
  presets: ConfigPreset[] = [];
  /** Mod-check answers by build folder; a text makes that check reject with it. */
  checks: Record<string, ModCheckResult | string> = {};
  baseIds: string[] = [];
  /** Search answers; a text makes the search reject with it. */
  search: (args: Args) => SearchHit[] | string = () => [];
  /** Files `import_build_zip` reports unpacked. */
  zipFiles = 12;
  /** Files a preset made from a folder holds. */
  presetFiles = 3;
  readonly held: HeldCall[] = [];
  private readonly holding = new Set<string>();
  private nextPreset = 1;

  constructor(readonly native: FakeNative) {
    const answers: Record<string, (args: Args) => unknown> = {
      check_build_mods: (args) => {
        const answer = this.checks[String(args.buildDir)] ?? allCompatible;
        if (typeof answer === 'string') throw answer;
        return answer;
      },
      disable_build_mod: () => null,
      import_build_zip: (args) => ({ clientDir: args.destDir, files: this.zipFiles }),
      base_mod_ids: () => this.baseIds,
      modrinth_search: (args) => {
        const answer = this.search(args);
        if (typeof answer === 'string') throw answer;
        return answer;
      },
      modrinth_install: (args) => ({ filename: `${String(args.projectId)}-1.0.jar`, projectType: args.projectType }),
      config_presets_list: () => this.presets,
      config_preset_import: (args) => this.addPreset(String(args.name), String(args.source)),
      config_preset_from_build: (args) => this.addPreset(String(args.name), `${String(args.clientDir)}/config`),
      config_preset_delete: (args) => {
        this.presets = this.presets.filter((p) => p.id !== args.id);
        return null;
      },
      config_preset_apply: (args) => this.presets.find((p) => p.id === args.id)?.files ?? 0,
      open_dir: () => null,
    };
    for (const [name, answer] of Object.entries(answers)) {
      native.answer(name, async (args) => {
        if (this.holding.has(name)) await new Promise<void>((release) => this.held.push({ name, args, release }));
        return answer(args);
      });
    }
  }

  preset(name: string, files = this.presetFiles, bytes = 1536): ConfigPreset {
    const id = `preset-${this.nextPreset++}`;
    return { id, name, files, bytes, createdAt: Date.now(), path: `${this.native.dataRoot}/config-presets/${id}/config` };
  }

  /** Later calls of these commands wait for `release`. */
  hold(...names: string[]): this {
    for (const name of names) this.holding.add(name);
    return this;
  }

  /** The waiting calls of one command, oldest first. */
  heldCalls(name: string): HeldCall[] {
    return this.held.filter((c) => c.name === name);
  }

  /** Lets the `index`-th waiting call of a command (oldest first) answer. */
  release(name: string, index = 0): void {
    const call = this.heldCalls(name)[index];
    if (!call) throw new Error(`no held call ${index} of ${name}`);
    this.held.splice(this.held.indexOf(call), 1);
    call.release();
  }

  private addPreset(name: string, _source: string): ConfigPreset {
    const preset = this.preset(name);
    this.presets = [preset, ...this.presets];
    return preset;
  }
}

/** A build of Fabric on 26.2 without a manifest, loader version or preset, named by its id unless `extra` names it. */
export const buildEntry = (id: string, clientDir: string, extra: Partial<BuildEntry> = {}): BuildEntry => ({
  id,
  name: id,
  clientDir,
  manifestUrl: '',
  minecraft: '26.2',
  loader: 'fabric',
  loaderVersion: null,
  configPreset: '',
  ...extra,
});

export const hit = (projectId: string, extra: Partial<SearchHit> = {}): SearchHit => ({
  projectId,
  slug: projectId,
  title: projectId,
  description: `${projectId} description`,
  author: 'author',
  downloads: 1500,
  iconUrl: null,
  ...extra,
});
