// Settings, builds, config presets, and the smaller loads the screens share.

import { ApiRequestError, backend } from '../core/backend';
import { defaultLoader, serverBuildId } from '../core/builds';
import { commands, errorText } from '../core/commands';
import type { BuildEntry, Settings } from '../core/nativeTypes';
import { statsRead } from './playSessions';
import { writeNewsSeenAt } from './state';
import type { BuildPatch, GetState, LauncherActions, SetState } from './types';

type Actions = Pick<
  LauncherActions,
  | 'loadSettings'
  | 'saveSettings'
  | 'resetSettings'
  | 'addBuild'
  | 'updateBuild'
  | 'removeBuild'
  | 'setActiveBuild'
  | 'loadConfigPresets'
  | 'importConfigPreset'
  | 'saveConfigPresetFromBuild'
  | 'deleteConfigPreset'
  | 'chooseConfigPreset'
  | 'loadPackInfo'
  | 'loadNews'
  | 'createNews'
  | 'updateNews'
  | 'deleteNews'
  | 'markNewsSeen'
  | 'loadFriends'
  | 'sendFriendRequest'
  | 'respondFriendRequest'
  | 'removeFriend'
  | 'setInvisible'
  | 'loadStats'
  | 'setScreen'
  | 'loadSystem'
>;

export const buildNotFoundText = 'Сборка не найдена.';

/** A version 4 UUID; the platform's generator when the page may use it. */
export function newBuildId(): string {
  const c = globalThis.crypto;
  if (typeof c?.randomUUID === 'function') return c.randomUUID();
  const b = new Uint8Array(16);
  c.getRandomValues(b);
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const hex = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

const blankToNull = (text: string | null | undefined): string | null => {
  const t = (text ?? '').trim();
  return t === '' ? null : t;
};

function patchedBuild(build: BuildEntry, patch: BuildPatch): BuildEntry {
  const next = { ...build };
  if (patch.name !== undefined) next.name = patch.name.trim();
  if (patch.manifestUrl !== undefined) next.manifestUrl = patch.manifestUrl.trim();
  if (patch.clientDir !== undefined) next.clientDir = patch.clientDir.trim();
  if (patch.minecraft !== undefined) next.minecraft = patch.minecraft.trim();
  if (patch.loader !== undefined) next.loader = patch.loader.trim().toLowerCase();
  if ('loaderVersion' in patch) next.loaderVersion = blankToNull(patch.loaderVersion);
  if (patch.configPreset !== undefined) next.configPreset = patch.configPreset;
  return next;
}

export function settingsActions(set: SetState, get: GetState): Actions {
  /** The loaded settings, or a fresh copy for one action's own use (not stored). */
  const currentSettings = async (): Promise<Settings> => get().settings ?? (await commands.get_settings());

  // Saves go out in call order; each one carries the patches of the earlier saves
  // still in flight, so whichever answer is stored last holds every change. A
  // refused save settles as false, so a neighbour that carried its patch can
  // tell that patch may be why it was refused too, and sends again without it.
  interface PendingSave {
    call: number;
    patch: Partial<Settings>;
    stored: Promise<boolean>;
  }
  const inFlight: PendingSave[] = [];
  let sendTurn: Promise<unknown> = Promise.resolve();
  let lastCall = 0;
  let lastStored = 0;

  const saveSettings = async (patch: Partial<Settings>): Promise<void> => {
    let settle: (stored: boolean) => void = () => undefined;
    const own: PendingSave = { call: ++lastCall, patch, stored: new Promise((resolve) => (settle = resolve)) };
    const send = () => {
      const sent = sendTurn.then(async () => {
        const base = await currentSettings();
        // Only earlier calls: a save never waits on a later one, so no two wait on each other.
        const carried = inFlight.filter((e) => e.call < own.call);
        const record = Object.assign({}, base, ...carried.map((e) => e.patch), patch) as Settings;
        if (!inFlight.includes(own)) inFlight.push(own);
        return { carried, answer: commands.save_settings(record) };
      });
      sendTurn = sent.then(
        () => undefined,
        () => undefined,
      );
      return sent;
    };
    try {
      for (;;) {
        const { carried, answer } = await send();
        try {
          const saved = await answer;
          if (own.call > lastStored) {
            lastStored = own.call;
            set({ settings: saved });
          }
          settle(true);
          return;
        } catch (error) {
          const outcomes = await Promise.all(carried.map((e) => e.stored));
          if (outcomes.every(Boolean)) throw error;
        }
      }
    } catch (error) {
      settle(false);
      throw error;
    } finally {
      inFlight.splice(inFlight.indexOf(own), 1);
    }
  };

  const loadConfigPresets = async () => {
    try {
      set({ configPresets: await commands.config_presets_list() });
    } catch (error) {
      get().toast('error', errorText(error));
    }
  };

  const loadNews: Actions['loadNews'] = async (options = {}) => {
    set({ news: { ...get().news, loading: true } });
    try {
      const answer = await backend.listNews();
      set({ news: { ...get().news, items: answer.items, loading: false, loaded: true } });
    } catch (error) {
      set({ news: { ...get().news, loading: false } });
      if (!options.silent) get().toast('error', errorText(error));
    }
  };

  const loadFriends: Actions['loadFriends'] = async (options = {}) => {
    set({ friends: { ...get().friends, loading: true } });
    try {
      const answer = await backend.listFriends();
      set({ friends: { ...answer, loading: false } });
    } catch (error) {
      set({ friends: { ...get().friends, loading: false } });
      const signedOut = error instanceof ApiRequestError && (error.status === 401 || error.status === 403);
      if (!options.silent && !signedOut) get().toast('error', errorText(error));
    }
  };

  return {
    loadSettings: async () => {
      set({ settings: await commands.get_settings() });
    },
    saveSettings,
    resetSettings: async () => {
      set({ settings: await commands.reset_settings() });
      get().toast('info', 'Настройки сброшены к значениям по умолчанию.');
    },

    addBuild: async (input) => {
      const settings = await currentSettings();
      const entry: BuildEntry = {
        id: newBuildId(),
        name: input.name.trim(),
        clientDir: input.clientDir.trim(),
        manifestUrl: '',
        minecraft: blankToNull(input.minecraft) ?? get().packMinecraft,
        loader: blankToNull(input.loader)?.toLowerCase() ?? defaultLoader,
        loaderVersion: blankToNull(input.loaderVersion),
        configPreset: '',
      };
      await saveSettings({ builds: [...settings.builds, entry], activeBuildId: entry.id });
    },
    updateBuild: async (id, patch) => {
      const settings = await currentSettings();
      await saveSettings({ builds: settings.builds.map((b) => (b.id === id ? patchedBuild(b, patch) : b)) });
    },
    removeBuild: async (id) => {
      const settings = await currentSettings();
      const change: Partial<Settings> = { builds: settings.builds.filter((b) => b.id !== id) };
      if (settings.activeBuildId === id) change.activeBuildId = serverBuildId;
      await saveSettings(change);
    },
    setActiveBuild: async (id) => {
      const settings = await currentSettings();
      const preset =
        id === serverBuildId
          ? settings.serverConfigPreset
          : (settings.builds.find((b) => b.id === id)?.configPreset ?? '');
      if (preset !== '' && get().configPresets.some((p) => p.id === preset)) {
        await commands.config_preset_apply(preset, settings.clientDir);
      }
      await saveSettings({ activeBuildId: id });
    },

    loadConfigPresets,
    importConfigPreset: async (name, source) => {
      const preset = await commands.config_preset_import(name, source);
      await loadConfigPresets();
      return preset;
    },
    saveConfigPresetFromBuild: async (name, clientDir) => {
      const preset = await commands.config_preset_from_build(name, clientDir);
      await loadConfigPresets();
      return preset;
    },
    deleteConfigPreset: async (id) => {
      await commands.config_preset_delete(id);
      const settings = await currentSettings();
      const change: Partial<Settings> = {};
      if (settings.builds.some((b) => b.configPreset === id)) {
        change.builds = settings.builds.map((b) => (b.configPreset === id ? { ...b, configPreset: '' } : b));
      }
      if (settings.serverConfigPreset === id) change.serverConfigPreset = '';
      if (Object.keys(change).length > 0) await saveSettings(change);
      await loadConfigPresets();
    },
    chooseConfigPreset: async (buildId, presetId) => {
      const settings = await currentSettings();
      const isServer = buildId === serverBuildId;
      if (!isServer && !settings.builds.some((b) => b.id === buildId)) throw new Error(buildNotFoundText);
      const active = (settings.activeBuildId === '' ? serverBuildId : settings.activeBuildId) === buildId;
      let copied = 0;
      if (presetId !== '' && active) copied = await commands.config_preset_apply(presetId, settings.clientDir);
      await saveSettings(
        isServer
          ? { serverConfigPreset: presetId }
          : { builds: settings.builds.map((b) => (b.id === buildId ? { ...b, configPreset: presetId } : b)) },
      );
      return copied;
    },

    loadPackInfo: async () => {
      try {
        const { minecraft } = await backend.getClientVersion();
        if (typeof minecraft === 'string' && minecraft !== '') set({ packMinecraft: minecraft });
      } catch {
        // The default pack version stays.
      }
    },

    loadNews,
    createNews: async (fields) => {
      await backend.createNews(fields);
      await loadNews();
    },
    updateNews: async (id, fields) => {
      await backend.updateNews(id, fields);
      await loadNews();
    },
    deleteNews: async (id) => {
      await backend.deleteNews(id);
      await loadNews();
    },
    markNewsSeen: () => {
      const news = get().news;
      const newest = news.items.reduce((max, item) => {
        const t = Date.parse(item.createdAt);
        return Number.isFinite(t) && t > max ? t : max;
      }, 0);
      if (newest > news.seenAt) {
        writeNewsSeenAt(newest);
        set({ news: { ...news, seenAt: newest } });
      }
    },

    loadFriends,
    sendFriendRequest: async (nickname) => {
      await backend.sendFriendRequest(nickname);
      await loadFriends();
    },
    respondFriendRequest: async (id, accept) => {
      await backend.respondFriendRequest(id, accept);
      await loadFriends();
    },
    removeFriend: async (id) => {
      await backend.removeFriend(id);
      await loadFriends();
    },

    setInvisible: async (invisible) => {
      await saveSettings({ invisible });
      await get().sendHeartbeat();
      get().toast(
        'info',
        invisible ? 'Режим невидимки включён — друзья видят вас не в сети.' : 'Режим невидимки выключен.',
      );
    },

    loadStats: async () => {
      const endedBefore = get().endedSessions;
      try {
        const stats = await commands.get_stats();
        set(statsRead(get(), stats, endedBefore));
      } catch {
        // Statistics are shown when they can be read.
      }
    },
    setScreen: (screen) => {
      set({ ui: { ...get().ui, screen } });
    },
    loadSystem: async () => {
      try {
        const [java, systemRamMb] = await Promise.all([commands.detect_java(), commands.get_system_ram_mb()]);
        set({ system: { java, systemRamMb } });
      } catch {
        // Both facts or neither.
      }
    },
  };
}
