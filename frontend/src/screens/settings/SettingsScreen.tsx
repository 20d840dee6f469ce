import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { applyAccentVariables, applyUiStyle, defaultAccentHue, defaultAccentSat } from '../../core/accent';
import { commands, errorText } from '../../core/commands';
import type { Settings, UiStyle } from '../../core/nativeTypes';
import { openDialog } from '../../platform/shell';
import { ramLimits, useLauncherStore } from '../../store';
import { AccentWheel } from '../../ui/AccentWheel';
import { Button } from '../../ui/Button';
import { formatGb } from '../../ui/format';
import { Icon } from '../../ui/Icon';
import { RangeSlider } from '../../ui/RangeSlider';
import { Toggle } from '../../ui/Toggle';
import { PasswordForm } from '../signin/PasswordForm';
import { DraftField } from './DraftField';
import { buildFolderText, nestedBuild } from './pathNesting';
import { ramAdvice, ramAdviceColors, ramSliderMax, recommendedRam } from './ram';
import { SettingsSection } from './SettingsSection';
import { StyleCard, uiStyles } from './StyleCard';

export const accentSaveDelayMs = 250;

type Patch = Partial<Settings>;

/** The wheel's colour: shown and applied at once, saved 250 ms after the last move, then a heartbeat. */
function useAccentDraft(settings: Settings) {
  const saveSettings = useLauncherStore((s) => s.saveSettings);
  const sendHeartbeat = useLauncherStore((s) => s.sendHeartbeat);
  const [hue, setHue] = useState(settings.accentHue ?? defaultAccentHue);
  const [sat, setSat] = useState(settings.accentSat ?? defaultAccentSat);
  const pending = useRef<{ hue: number; sat: number } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    setHue(settings.accentHue ?? defaultAccentHue);
    setSat(settings.accentSat ?? defaultAccentSat);
  }, [settings.accentHue, settings.accentSat]);

  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const save = (colour: { hue: number; sat: number }) => {
    pending.current = null;
    void saveSettings({ accentHue: colour.hue, accentSat: colour.sat })
      .catch(() => undefined)
      .then(() => sendHeartbeat());
  };

  // Leaving the screen writes a colour still waiting: the player saw it applied.
  useEffect(
    () => () => {
      cancel();
      if (pending.current) save(pending.current);
    },
    [],
  );

  const change = (h: number, s: number) => {
    setHue(h);
    setSat(s);
    applyAccentVariables(h, s);
    cancel();
    pending.current = { hue: h, sat: s };
    timer.current = setTimeout(() => {
      timer.current = null;
      if (pending.current) save(pending.current);
    }, accentSaveDelayMs);
  };
  const reset = () => {
    cancel();
    setHue(defaultAccentHue);
    setSat(defaultAccentSat);
    applyAccentVariables(defaultAccentHue, defaultAccentSat);
    save({ hue: defaultAccentHue, sat: defaultAccentSat });
  };
  return { hue, sat, change, reset };
}

const optionRow = (selected: boolean): CSSProperties => ({
  display: 'flex',
  alignItems: 'center',
  gap: 12,
  width: '100%',
  padding: '10px 12px',
  borderRadius: 12,
  textAlign: 'left',
  cursor: 'pointer',
  background: selected ? 'rgba(var(--accent-to-rgb),0.14)' : 'rgba(255,255,255,0.035)',
  border: `1px solid ${selected ? 'rgba(var(--accent-to-rgb),0.6)' : 'rgba(255,255,255,0.08)'}`,
});

const pathLine: CSSProperties = {
  fontSize: 11,
  color: 'rgba(232,236,247,0.42)',
  overflow: 'hidden',
  textOverflow: 'ellipsis',
  whiteSpace: 'nowrap',
};

function Loaded({ settings }: { settings: Settings }) {
  const running = useLauncherStore((s) => s.running);
  const user = useLauncherStore((s) => s.auth.user);
  const signedIn = useLauncherStore((s) => s.auth.status === 'authenticated');
  const java = useLauncherStore((s) => s.system.java);
  const systemRamMb = useLauncherStore((s) => s.system.systemRamMb);
  const saveSettings = useLauncherStore((s) => s.saveSettings);
  const resetSettings = useLauncherStore((s) => s.resetSettings);
  const setInvisible = useLauncherStore((s) => s.setInvisible);
  const toast = useLauncherStore((s) => s.toast);
  const accent = useAccentDraft(settings);
  const [opening, setOpening] = useState(false);

  // A refused save keeps the previous settings in the store, so each control
  // shows the stored value again; the native side's reason goes to a toast.
  const save = (patch: Patch): Promise<boolean> =>
    saveSettings(patch).then(
      () => true,
      (error: unknown) => {
        toast('error', errorText(error));
        return false;
      },
    );
  const sliderMax = ramSliderMax(systemRamMb);
  const recommended = recommendedRam(systemRamMb);
  const advice = ramAdvice(settings.ramMb, systemRamMb);
  const adviceColour = ramAdviceColors[advice.level];

  const chooseStyle = (value: UiStyle) => {
    applyUiStyle(value);
    save({ uiStyle: value });
  };

  /** Saves a client folder unless it collides with a build's folder; false when refused. */
  const saveClientDir = (path: string): boolean | Promise<boolean> => {
    const build = nestedBuild(path, settings.builds);
    if (build) {
      toast('error', buildFolderText(build.name));
      return false;
    }
    return save({ clientDir: path });
  };

  const chooseFolder = async () => {
    const chosen = await openDialog({ directory: true, multiple: false, title: 'Выберите папку клиента' }).catch(() => null);
    if (typeof chosen !== 'string') return;
    const build = nestedBuild(chosen, settings.builds);
    if (build) {
      toast('error', buildFolderText(build.name));
      return;
    }
    if (await save({ clientDir: chosen })) toast('success', 'Папка клиента обновлена.');
  };

  const openFolder = async () => {
    setOpening(true);
    try {
      const paths = await commands.get_paths();
      await commands.open_dir(paths.client);
    } catch (error) {
      toast('error', error instanceof Error ? error.message : 'Не удалось открыть папку клиента.');
    } finally {
      setOpening(false);
    }
  };

  const chooseJava = async () => {
    const chosen = await openDialog({ directory: false, multiple: false, title: 'Выберите исполняемый файл Java' }).catch(
      () => null,
    );
    if (typeof chosen !== 'string') return;
    if (await save({ javaPath: chosen })) toast('success', 'Среда Java обновлена.');
  };

  const handSetJava = settings.javaPath !== null && !java.some((j) => j.path === settings.javaPath);
  const offlineAccount = signedIn && user?.accountType === 'offline';

  return (
    <div style={{ height: '100%', display: 'flex', flexDirection: 'column', minHeight: 0 }}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 12, padding: '14px 26px 12px' }}>
        <h1 style={{ margin: 0, fontSize: 20, fontWeight: 750, letterSpacing: '-0.02em' }}>Настройки</h1>
        <Button
          variant="ghost"
          size="sm"
          iconLeft="refresh"
          disabled={running}
          style={{ marginLeft: 'auto' }}
          onClick={() => void resetSettings()}
        >
          Сбросить настройки
        </Button>
      </div>
      <div style={{ flex: 1, overflowY: 'auto', display: 'flex', flexDirection: 'column', gap: 16, padding: '4px 26px 26px' }}>
        <SettingsSection title="Оформление" subtitle="Стиль лаунчера и цвет акцента — цвет меняется в любом стиле.">
          <div style={{ display: 'grid', gridTemplateColumns: 'repeat(4, minmax(0, 1fr))', gap: 10 }}>
            {uiStyles.map((style) => (
              <StyleCard
                key={style.value}
                {...style}
                selected={settings.uiStyle === style.value}
                disabled={running}
                onSelect={() => chooseStyle(style.value)}
              />
            ))}
          </div>
          <Toggle
            label="Хеллоуин"
            description="Паутина, тыква, летучие мыши и хеллоуинский логотип в лаунчере и во встроенном браузере игры (F6). В игре изменится при следующем запуске."
            checked={settings.halloween}
            onChange={(halloween) => save({ halloween })}
          />
          <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 20 }}>
            <AccentWheel hue={accent.hue} sat={accent.sat} size={168} disabled={running} onChange={accent.change} />
            <div style={{ display: 'flex', flexDirection: 'column', gap: 12, minWidth: 200 }}>
              <div style={{ display: 'flex', alignItems: 'center', gap: 12 }}>
                <span
                  style={{
                    width: 46,
                    height: 46,
                    flex: 'none',
                    borderRadius: 12,
                    background: 'var(--accent)',
                    border: '1px solid rgba(255,255,255,0.28)',
                    boxShadow: 'var(--glow-button)',
                  }}
                />
                <div style={{ display: 'flex', flexDirection: 'column', gap: 3 }}>
                  <span style={{ fontSize: 13.5, fontWeight: 650 }}>Текущий акцент</span>
                  <span style={{ fontSize: 12, color: 'rgba(232,236,247,0.5)', fontVariantNumeric: 'tabular-nums' }}>
                    Оттенок {Math.round(accent.hue)}° · Насыщенность {Math.round(accent.sat)}%
                  </span>
                </div>
              </div>
              <span style={{ height: 8, borderRadius: 999, background: 'var(--accent-h)', boxShadow: 'var(--glow-soft)' }} />
              <Button variant="ghost" size="sm" iconLeft="refresh" disabled={running} onClick={accent.reset} style={{ alignSelf: 'flex-start' }}>
                Сбросить цвет
              </Button>
            </div>
          </div>
        </SettingsSection>

        <SettingsSection
          title="Память"
          subtitle="Сколько ОЗУ получит игра. Больше — не значит быстрее: лишняя память не прибавляет FPS."
        >
          <RangeSlider
            label="Выделено ОЗУ"
            min={ramLimits.min}
            max={sliderMax}
            step={ramLimits.step}
            value={Math.min(settings.ramMb, sliderMax)}
            valueLabel={formatGb(settings.ramMb)}
            minLabel={formatGb(ramLimits.min)}
            maxLabel={formatGb(sliderMax)}
            disabled={running}
            onChange={(ramMb) => save({ ramMb })}
          />
          <div
            data-ram-advice={advice.level}
            style={{
              display: 'flex',
              flexWrap: 'wrap',
              alignItems: 'center',
              gap: 12,
              padding: '10px 12px',
              borderRadius: 12,
              background: 'rgba(255,255,255,0.035)',
              border: `1px solid ${advice.level === 'ok' ? 'rgba(255,255,255,0.08)' : `${adviceColour}55`}`,
            }}
          >
            <Icon name={advice.level === 'ok' ? 'check' : 'alert'} size={16} style={{ color: adviceColour }} />
            <span style={{ flex: 1, minWidth: 200, fontSize: 12.5, lineHeight: 1.45, color: 'rgba(232,236,247,0.78)' }}>
              {advice.message}
              <br />
              <span style={{ color: 'rgba(232,236,247,0.45)' }}>
                {systemRamMb > 0 ? `На компьютере ${formatGb(systemRamMb)} · ` : ''}рекомендуется {formatGb(recommended)}
              </span>
            </span>
            {settings.ramMb !== recommended ? (
              <Button variant="subtle" size="sm" iconLeft="check" disabled={running} onClick={() => save({ ramMb: recommended })}>
                {`Поставить ${formatGb(recommended)}`}
              </Button>
            ) : null}
          </div>
        </SettingsSection>

        <SettingsSection title="Папка клиента" subtitle="Где хранятся модпак, моды и файлы игры.">
          <DraftField
            label="Папка клиента"
            stored={settings.clientDir}
            onCommit={saveClientDir}
            icon="folder"
            hint="Лаунчер синхронизирует эту папку с манифестом сервера."
            disabled={running}
          />
          <div style={{ display: 'flex', flexWrap: 'wrap', gap: 8 }}>
            <Button variant="subtle" size="sm" iconLeft="folder" disabled={running} onClick={() => void chooseFolder()}>
              Выбрать папку…
            </Button>
            <Button variant="ghost" size="sm" iconLeft="folder" loading={opening} onClick={() => void openFolder()}>
              Открыть папку
            </Button>
          </div>
        </SettingsSection>

        <SettingsSection
          title="Среда Java"
          subtitle="По умолчанию лаунчер сам скачивает официальную Java от Mojang, нужную для игры. Менять стоит только если знаете зачем."
        >
          <div style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
            <button type="button" aria-pressed={settings.javaPath === null} style={optionRow(settings.javaPath === null)} onClick={() => save({ javaPath: null })}>
              <span style={{ fontSize: 13, fontWeight: 650 }}>Встроенная Java (рекомендуется)</span>
              <span style={{ marginLeft: 'auto', fontSize: 11.5, color: 'rgba(232,236,247,0.5)' }}>Скачивается автоматически</span>
            </button>
            {java.map((j) => (
              <button
                key={j.path}
                type="button"
                aria-pressed={settings.javaPath === j.path}
                style={{ ...optionRow(settings.javaPath === j.path), flexDirection: 'column', alignItems: 'flex-start', gap: 3 }}
                onClick={() => save({ javaPath: j.path })}
              >
                <span style={{ fontSize: 13, fontWeight: 650 }}>
                  Java {j.major} · {j.version}
                  {j.is64Bit ? '' : ' (32-бит)'}
                </span>
                <span title={j.path} style={{ ...pathLine, maxWidth: '100%' }}>
                  {j.path}
                </span>
              </button>
            ))}
            {handSetJava ? (
              <div data-java-custom="" style={{ ...optionRow(true), cursor: 'default' }}>
                <Icon name="check" size={15} style={{ color: 'var(--accent-text)' }} />
                <span title={settings.javaPath ?? ''} style={{ ...pathLine, fontSize: 12.5, color: 'rgba(232,236,247,0.78)' }}>
                  {settings.javaPath}
                </span>
              </div>
            ) : null}
          </div>
          <Button variant="subtle" size="sm" iconLeft="folder" disabled={running} onClick={() => void chooseJava()} style={{ alignSelf: 'flex-start' }}>
            Указать Java вручную…
          </Button>
        </SettingsSection>

        <SettingsSection title="Аргументы Java (JVM)" subtitle="Дополнительные аргументы для запуска игры. Оставьте пустым, если не уверены.">
          <DraftField
            label="Аргументы JVM"
            stored={settings.jvmArgs}
            onCommit={(jvmArgs) => save({ jvmArgs })}
            icon="settings"
            placeholder="Например: -Dsodium.checks.issue2561=false"
            hint="Через пробел, значения с пробелами — в кавычках. Лаунчер уже подбирает сборщик мусора (ZGC или G1) под ваш ПК; если укажете свой -XX:+Use…GC, будет использован он."
            disabled={running}
          />
        </SettingsSection>

        {offlineAccount ? (
          <SettingsSection title="Пароль" subtitle="Нужен для входа в лаунчер под вашим ником.">
            {user?.role === 'admin' ? (
              <p style={{ margin: 0, fontSize: 13, color: 'rgba(232,236,247,0.6)' }}>
                Пароль администратора задаётся в настройках сервера (ADMIN_ACCOUNTS).
              </p>
            ) : (
              <PasswordForm askCurrent={user?.hasPassword !== false} label="Сменить пароль" />
            )}
          </SettingsSection>
        ) : null}

        <SettingsSection title="Приватность">
          <Toggle
            label="Режим невидимки"
            description="Друзья будут видеть вас «не в сети», даже когда вы в лаунчере или в игре. «Был в сети» замрёт на моменте включения."
            checked={settings.invisible}
            onChange={(invisible) => void setInvisible(invisible)}
          />
        </SettingsSection>

        <SettingsSection title="Игра и поведение лаунчера">
          <Toggle
            label="Автоматически подключаться к серверу"
            description="Подключается к серверу Zarvo сразу после загрузки списка миров."
            checked={settings.autoConnect}
            onChange={(autoConnect) => save({ autoConnect })}
          />
          <Toggle label="Запускать в полноэкранном режиме" checked={settings.fullscreen} onChange={(fullscreen) => save({ fullscreen })} />
          <Toggle
            label="Сворачивать лаунчер при запуске игры"
            checked={settings.minimizeOnLaunch}
            onChange={(minimizeOnLaunch) => save(minimizeOnLaunch ? { minimizeOnLaunch, closeOnLaunch: false } : { minimizeOnLaunch })}
          />
          <Toggle
            label="Закрывать лаунчер при запуске игры"
            description="Игра продолжит работать; лаунчер закроется после старта Minecraft."
            checked={settings.closeOnLaunch}
            onChange={(closeOnLaunch) => save(closeOnLaunch ? { closeOnLaunch, minimizeOnLaunch: false } : { closeOnLaunch })}
          />
          <Toggle
            label="Автоматически проверять обновления лаунчера"
            checked={settings.autoCheckUpdates}
            onChange={(autoCheckUpdates) => save({ autoCheckUpdates })}
          />
        </SettingsSection>
      </div>
    </div>
  );
}

export function SettingsScreen() {
  const settings = useLauncherStore((s) => s.settings);
  if (!settings) {
    return (
      <div style={{ height: '100%', display: 'grid', placeItems: 'center', color: 'rgba(232,236,247,0.5)' }}>
        Загрузка настроек…
      </div>
    );
  }
  return <Loaded settings={settings} />;
}
