import { describe, expect, it } from 'vitest';
import { appWindow, bridgeMissingText, invoke, listen, openDialog } from '../../src/platform/shell';
import { installFakeNative } from '../fake/native';

describe('the shell bridge', () => {
  it('rejects with a plain text when the page runs outside the launcher window', async () => {
    delete window.__ZL__;
    await expect(invoke('get_settings')).rejects.toBe(bridgeMissingText);
    await expect(listen('mc://log', () => undefined)).rejects.toBe(bridgeMissingText);
  });

  it('turns a bridge that throws into a rejected promise', async () => {
    window.__ZL__ = {
      invoke: () => {
        throw new TypeError('cannot serialise');
      },
      listen: () => {
        throw 'no listeners here';
      },
    };
    await expect(invoke('get_settings')).rejects.toBe('cannot serialise');
    await expect(listen('mc://log', () => undefined)).rejects.toBe('no listeners here');
  });

  it('sends an empty argument object by default and passes the answer through', async () => {
    const native = installFakeNative().answer('get_system_ram_mb', 32000);
    await expect(invoke('get_system_ram_mb')).resolves.toBe(32000);
    await expect(invoke('no_such_command')).rejects.toBe('Command no_such_command not found');
    expect(native.calls).toStrictEqual([
      { name: 'get_system_ram_mb', args: {} },
      { name: 'no_such_command', args: {} },
    ]);
  });
});

describe('window and dialog plug-ins', () => {
  it.each([
    ['close', () => appWindow.close(), 'plugin:window|close'],
    ['minimize', () => appWindow.minimize(), 'plugin:window|minimize'],
    ['unminimize', () => appWindow.unminimize(), 'plugin:window|unminimize'],
    ['setFocus', () => appWindow.setFocus(), 'plugin:window|set_focus'],
    ['startDragging', () => appWindow.startDragging(), 'plugin:window|start_dragging'],
    ['toggleMaximize', () => appWindow.toggleMaximize(), 'plugin:window|internal_toggle_maximize'],
  ])('%s calls %s for the main window', async (_label, call, name) => {
    const native = installFakeNative();
    await expect(call()).resolves.toBeNull();
    expect(native.calls).toStrictEqual([{ name, args: { label: 'main' } }]);
  });

  it('opens the file dialog with the given options and answers the chosen path', async () => {
    const native = installFakeNative().answer('plugin:dialog|open', '/home/p/skin.png');
    const filters = [{ name: 'PNG', extensions: ['png'] }];
    await expect(openDialog({ multiple: false, title: 'Скин', filters })).resolves.toBe('/home/p/skin.png');
    await expect(openDialog()).resolves.toBe('/home/p/skin.png');
    expect(native.callsOf('plugin:dialog|open')).toStrictEqual([{ multiple: false, title: 'Скин', filters }, {}]);
  });
});
