// The fake stands in for the native side in every store and screen test, so
// it must answer as the native commands do.
import { describe, expect, it } from 'vitest';
import { commands } from '../../src/core/commands';
import type { BuildEntry, Settings } from '../../src/core/nativeTypes';
import { buildEntry } from '../fake/builds';
import { installFakeNative } from '../fake/native';

const root = '/home/player/Library/Application Support/Zarvo';
const build = (over: Partial<BuildEntry>): BuildEntry =>
  buildEntry('b1', '/games/b1', { name: 'Мои моды', minecraft: '1.20.1', ...over });

describe('fake settings commands', () => {
  it.each<[string, Partial<Settings> | Record<string, unknown>, Partial<Settings>]>([
    ['blank client folder takes the default', { clientDir: '  ' }, { clientDir: `${root}/client` }],
    ['client folder is trimmed', { clientDir: ' /games/z ' }, { clientDir: '/games/z' }],
    ['memory below the floor', { ramMb: 512 }, { ramMb: 1024 }],
    ['memory above the ceiling', { ramMb: 65536 }, { ramMb: 32768 }],
    ['blank Java path is none', { javaPath: '  ' }, { javaPath: null }],
    ['close on launch turns minimise off', { closeOnLaunch: true, minimizeOnLaunch: true }, { minimizeOnLaunch: false }],
    ['hue wraps into a circle', { accentHue: -30 }, { accentHue: 330 }],
    ['saturation is clamped', { accentSat: 140 }, { accentSat: 100 }],
    ['unknown style is glass', { uiStyle: 'neon' }, { uiStyle: 'glass' }],
    ['unknown active build is the server', { activeBuildId: 'gone' }, { activeBuildId: 'server' }],
    [
      'builds: reserved, blank, duplicate and unlaunchable ones are dropped; loader lower-cased',
      {
        builds: [
          build({ id: 'server' }),
          build({ id: ' ' }),
          build({ id: 'b1', loader: ' Fabric ', loaderVersion: ' ' }),
          build({ id: 'b1', name: 'second' }),
          build({ id: 'b2', minecraft: '', manifestUrl: '' }),
          build({ id: 'b3', minecraft: '', loader: '', manifestUrl: 'https://x/m.json' }),
        ],
        activeBuildId: 'b3',
      },
      {
        builds: [build({ id: 'b1', loader: 'fabric' }), build({ id: 'b3', minecraft: '', loader: '', manifestUrl: 'https://x/m.json' })],
        activeBuildId: 'b3',
      },
    ],
  ])('%s', async (_label, change, expected) => {
    const native = installFakeNative();
    const current = await commands.get_settings();
    const saved = await commands.save_settings({ ...current, ...change } as Settings);
    expect(saved).toMatchObject(expected);
    await expect(commands.get_settings()).resolves.toStrictEqual(saved);
    expect(native.settings).toStrictEqual(saved);
  });

  it('rejects a value of the wrong type as the native reader does, keeping the settings', async () => {
    const native = installFakeNative({ settings: { ramMb: 8192 } });
    const current = await commands.get_settings();
    await expect(commands.save_settings({ ...current, ramMb: 'lots' as unknown as number })).rejects.toMatch(
      /^invalid args `settings` for command `save_settings`: /,
    );
    expect(native.settings.ramMb).toBe(8192);
  });

  it('resets to the defaults and lays out the folders around the client folder', async () => {
    installFakeNative({ settings: { uiStyle: 'pixel', clientDir: '/games/z' } });
    await expect(commands.get_paths()).resolves.toMatchObject({ client: '/games/z', mods: '/games/z/mods', logs: `${root}/logs` });
    await expect(commands.get_paths(' /other ')).resolves.toMatchObject({ client: '/other', cache: `${root}/cache` });
    const reset = await commands.reset_settings();
    expect(reset).toMatchObject({ uiStyle: 'glass', clientDir: `${root}/client`, ramMb: 4096, builds: [] });
  });
});

describe('fake secret store and argument checks', () => {
  it('keeps the session text exactly, and clears it', async () => {
    const native = installFakeNative();
    await expect(commands.secure_load_session()).resolves.toBeNull();
    await commands.secure_store_session(' {"accessToken":"a"} ');
    await expect(commands.secure_load_session()).resolves.toBe(' {"accessToken":"a"} ');
    await commands.secure_clear_session();
    expect(native.session).toBeNull();
  });

  it('refuses a call that lacks a required key, with the shell text', async () => {
    installFakeNative();
    await expect(commands.open_dir(undefined as unknown as string)).rejects.toBe(
      'invalid args `path` for command `open_dir`: missing required key path',
    );
  });
});
