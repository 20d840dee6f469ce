// PLAY: from the press of the button to a started game, then stop, and the
// adoption of a game that is already running.

import { settingsAccent } from '../core/accent';
import { backend, backendOrigin } from '../core/backend';
import {
  chooseServer,
  resolveActiveBuild,
  ridesOnServerPack,
  serversProperty,
  splitJvmArgs,
} from '../core/builds';
import { commands, errorText, microsoftClientId } from '../core/commands';
import type { LaunchOptions, ModCheckResult, Settings } from '../core/nativeTypes';
import { appendLogs, initialSync } from './state';
import type { GetState, LauncherActions, SetState } from './types';

type Actions = Pick<LauncherActions, 'play' | 'stop' | 'syncGameState'>;

export const playTexts = {
  signInFirst: 'Войдите в аккаунт, прежде чем играть.',
  preparing: 'Подготовка…',
  checkingMods: (name: string) => `Проверка модов сборки «${name}»…`,
  renewingMicrosoft: 'Обновление сессии Microsoft…',
  choosingServer: 'Выбор лучшего сервера…',
  starting: 'Запуск Minecraft…',
  stopped: 'Остановлено.',
  alreadyRunning: 'Игра уже запущена.',
  microsoftRenewalFailed: 'Не удалось обновить лицензию Microsoft. Войдите через Microsoft ещё раз.',
  buildMods: (name: string, n: number) => `Сборка «${name}»: ${n} мод(ов) поверх Zarvo.`,
  notLoaded: (file: string, reason: string) => `Не загружен ${file}: ${reason}`,
  incompatible: (names: string) =>
    `Несовместимы со сборкой Zarvo и не загружены: ${names}. Уберите их в «Сборки».`,
  buildJoined: (name: string, n: number) => `Zarvo + «${name}»: подключено модов из вашей сборки — ${n}.`,
  buildEmpty: (name: string) => `В сборке «${name}» нет своих модов — запускается чистая Zarvo.`,
  buildDoesNotFit: (name: string, version: string) =>
    `Сборка «${name}» не подходит к Zarvo ${version} Fabric — запускается чистая Zarvo.`,
  autoConnect: (label: string, host: string, port: string) => `Автоподключение: выбран ${label} (${host}:${port}).`,
} as const;

/** The game's extra JVM arguments, in the order the game-side software expects. */
export function extraJvmArgs(
  settings: Settings,
  sessionToken: string,
  servers: string,
  addModsArg: string | null,
): string[] {
  const args = [
    `-Dzarvo.accent=${settingsAccent(settings)}`,
    `-Dzarvo.halloween=${settings.halloween === false ? 'false' : 'true'}`,
  ];
  if (sessionToken !== '') args.push(`-Dzarvo.session=${sessionToken}`);
  args.push(`-Dzarvo.backend=${backendOrigin}`);
  if (servers !== '') args.push(`-Dzarvo.servers=${servers}`);
  if (addModsArg) args.push(addModsArg);
  return args.concat(splitJvmArgs(settings.jvmArgs));
}

// One press of PLAY, until it has started the game or ended.
interface Attempt {
  cancelled: boolean;
}

// Thrown by a step that finds its PLAY cancelled: the flow ends without a word.
const cancelledPlay = Symbol('cancelled PLAY');

export function playActions(set: SetState, get: GetState): Actions {
  let current: Attempt | null = null;
  // One PLAY at a time: not while a game runs, a stopped PLAY settles, or a PLAY is on its way.
  const playBusy = () => get().running || get().playSettling || current !== null;
  // Called after every awaited step: a cancelled PLAY goes no further.
  const goOn = (attempt: Attempt) => {
    if (attempt.cancelled) throw cancelledPlay;
  };

  const launching = (message: string) => set({ launch: { status: 'launching', message } });
  const log = (...lines: string[]) =>
    set({ logs: appendLogs(get().logs, lines.map((line) => ({ stream: 'launcher' as const, line }))) });

  // The build's mods ride on the server pack: check them, report, and hand back
  // what the game must add.
  const checkBuildMods = async (
    attempt: Attempt,
    name: string,
    buildDir: string,
    clientDir: string,
    minecraft: string,
    loaderVersion: string,
  ): Promise<string | null> => {
    launching(playTexts.checkingMods(name));
    const check: ModCheckResult = await commands.check_build_mods({
      baseDir: clientDir,
      buildDir,
      minecraft,
      loaderVersion,
    });
    goOn(attempt);
    log(
      playTexts.buildMods(name, check.compatible.length),
      ...check.problems.map((p) => playTexts.notLoaded(p.file, p.reason)),
    );
    const incompatible = check.problems.filter((p) => !p.duplicate);
    if (incompatible.length > 0) {
      get().toast('error', playTexts.incompatible(incompatible.map((p) => p.name).join(', ')));
    } else if (check.compatible.length > 0) {
      get().toast('success', playTexts.buildJoined(name, check.compatible.length));
    } else {
      get().toast('info', playTexts.buildEmpty(name));
    }
    return check.addModsArg ? check.addModsArg : null;
  };

  const stopGame = async () => {
    try {
      await commands.stop_minecraft();
    } catch (error) {
      get().toast('error', errorText(error));
    }
    set({ running: false, launchActivity: null, launch: { status: 'stopped', message: playTexts.stopped } });
  };

  return {
    play: async () => {
      const { auth } = get();
      const user = auth.user;
      if (auth.status !== 'authenticated' || !user) {
        get().toast('error', playTexts.signInFirst);
        get().setScreen('auth');
        return;
      }
      if (playBusy()) return;

      let settings = get().settings;
      if (!settings) {
        settings = await commands.get_settings();
        set({ settings });
      }
      // A second press while the settings were fetched.
      if (playBusy()) return;

      const attempt: Attempt = { cancelled: false };
      current = attempt;
      set({ running: true, logs: [], sync: initialSync(), launch: { status: 'preparing', message: playTexts.preparing } });

      try {
        const clientDir = settings.clientDir;
        const active = resolveActiveBuild(settings);

        const { served, pack } = await backend.getManifest();
        goOn(attempt);
        await commands.sync_client(served, clientDir);
        goOn(attempt);

        set({ packMinecraft: pack.minecraft });
        const loaderVersion = pack.loader.version;
        const server = pack.server;

        const build = active.isServer ? undefined : settings.builds.find((b) => b.id === active.id);
        let addModsArg: string | null = null;
        if (build && ridesOnServerPack(build)) {
          addModsArg = await checkBuildMods(attempt, build.name, build.clientDir, clientDir, pack.minecraft, loaderVersion ?? '');
        } else if (build) {
          get().toast('info', playTexts.buildDoesNotFit(build.name, pack.minecraft));
        }

        let identity = {
          username: user.nickname,
          uuid: user.offlineUuid,
          accessToken: '',
          authXuid: '',
          clientId: '',
          userType: null as string | null,
        };
        if (user.accountType === 'microsoft') {
          launching(playTexts.renewingMicrosoft);
          let session;
          try {
            session = await commands.msauth_refresh();
          } catch {
            throw new Error(playTexts.microsoftRenewalFailed);
          }
          goOn(attempt);
          identity = {
            username: session.name,
            uuid: session.mcUuid,
            accessToken: session.mcAccessToken,
            authXuid: session.xuid,
            clientId: microsoftClientId ?? '',
            userType: 'msa',
          };
        }

        const several = (server?.endpoints?.length ?? 0) >= 2;
        if (several) launching(playTexts.choosingServer);
        const choice = await chooseServer(server);
        goOn(attempt);
        if (several && choice.host) {
          log(playTexts.autoConnect(choice.label || choice.host, choice.host, choice.port == null ? '' : String(choice.port)));
        }

        let sessionToken = '';
        try {
          const answer = await backend.createGameSession();
          if (typeof answer?.token === 'string') sessionToken = answer.token;
        } catch {
          // The game can start without it.
        }
        goOn(attempt);

        launching(playTexts.starting);
        set({ launchActivity: settings.autoConnect && choice.host ? 'on_zarvo' : 'in_game' });

        const options: LaunchOptions = {
          clientDir,
          minecraft: pack.minecraft,
          loader: { type: pack.loader.type, version: loaderVersion },
          ramMb: settings.ramMb,
          javaPath: settings.javaPath ?? null,
          ...identity,
          serverHost: choice.host,
          serverPort: choice.port,
          autoConnect: settings.autoConnect,
          fullscreen: settings.fullscreen,
          extraJvmArgs: extraJvmArgs(settings, sessionToken, serversProperty(server), addModsArg),
        };
        await commands.launch_minecraft(options);
        // The stop came while the launch was starting the game, which runs now after all.
        if (attempt.cancelled) await stopGame();
      } catch (error) {
        // A step that fails because of the stop is part of the stop, not a failure.
        if (attempt.cancelled) return;
        const text = errorText(error);
        set({ running: false, launchActivity: null, launch: { status: 'error', message: text } });
        get().toast('error', text);
      } finally {
        if (current === attempt) current = null;
        if (attempt.cancelled) set({ playSettling: false });
      }
    },

    stop: async () => {
      // A PLAY still on its way is cancelled first, so it makes no further call.
      const attempt = current;
      if (attempt) {
        attempt.cancelled = true;
        current = null;
        set({ playSettling: true });
      }
      await stopGame();
    },

    syncGameState: async () => {
      try {
        if ((await commands.game_running()) === true) {
          set({ running: true, launch: { status: 'running', message: playTexts.alreadyRunning } });
        }
      } catch {
        // Nothing known, nothing shown.
      }
    },
  };
}
