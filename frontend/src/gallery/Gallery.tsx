// Every widget in its states, every icon, both logos and the decor, on one page
// built only for tests and for people to look at.
import { useState, type ReactNode } from 'react';
import { AccentWheel } from '../ui/AccentWheel';
import { Aurora, SpaceSky } from '../ui/Backdrop';
import { Button, type ButtonSize, type ButtonVariant } from '../ui/Button';
import { GlassPanel } from '../ui/GlassPanel';
import { HalloweenDecor } from '../ui/HalloweenDecor';
import { Icon, iconNames } from '../ui/Icon';
import { Logo } from '../ui/Logo';
import { PasswordField } from '../ui/PasswordField';
import { PlayButton } from '../ui/PlayButton';
import { ProgressBar } from '../ui/ProgressBar';
import { RangeSlider } from '../ui/RangeSlider';
import { ServerStatusPill } from '../ui/ServerStatusPill';
import { Spinner } from '../ui/Spinner';
import { TextField } from '../ui/TextField';
import { Toggle } from '../ui/Toggle';
import { SkinLab } from './SkinLab';
import { applyAccentVariables } from '../core/accent';

const styles = ['glass', 'flat', 'pixel', 'space'] as const;

export interface GalleryAddress {
  style: (typeof styles)[number];
  hue: number;
  sat: number;
  halloween: boolean;
}

export function readGalleryAddress(search: string): GalleryAddress {
  const query = new URLSearchParams(search);
  const style = styles.find((s) => s === query.get('style')) ?? 'glass';
  const number = (key: string, fallback: number) => {
    const value = Number(query.get(key));
    return query.has(key) && Number.isFinite(value) ? value : fallback;
  };
  return { style, hue: number('hue', 262), sat: number('sat', 83), halloween: query.get('halloween') === '1' };
}

function Section({ title, children, id }: { title: string; children: ReactNode; id: string }) {
  return (
    <GlassPanel radius={24} padding="18px 20px 20px" data-gallery={id} style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
      <h2 style={{ margin: 0, fontSize: 14, fontWeight: 700, color: 'var(--text-dim)' }}>{title}</h2>
      {children}
    </GlassPanel>
  );
}

const row = { display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 12 } as const;
const variants: ButtonVariant[] = ['primary', 'danger', 'subtle', 'ghost'];
const sizes: ButtonSize[] = ['sm', 'md', 'lg'];

// A bar that starts indeterminate, as PLAY's does, and turns determinate at a pressed value.
function SwitchingBar() {
  const [value, setValue] = useState<number | null>(null);
  return (
    <div data-gallery="switching-bar" style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
      <ProgressBar value={value ?? 0} indeterminate={value === null} label="Sync" showPercent />
      <div style={row}>
        {[0, 37, 100].map((v) => (
          <Button key={v} variant="ghost" size="sm" onClick={() => setValue(v)}>
            {`${v} %`}
          </Button>
        ))}
        <Button variant="ghost" size="sm" onClick={() => setValue(null)}>
          Заново
        </Button>
      </div>
    </div>
  );
}

export function Gallery({ halloween, initialHue, initialSat }: { halloween: boolean; initialHue: number; initialSat: number }) {
  const [hue, setHue] = useState(initialHue);
  const [sat, setSat] = useState(initialSat);
  const [ram, setRam] = useState(4096);
  const [on, setOn] = useState(true);
  const [nick, setNick] = useState('Steve');
  const [secret, setSecret] = useState('hunter22');

  const recolour = (h: number, s: number) => {
    setHue(h);
    setSat(s);
    applyAccentVariables(h, s);
  };

  return (
    <div className="app-root">
      <Aurora />
      <SpaceSky />
      {halloween ? <HalloweenDecor /> : null}
      <header className="titlebar">
        <div className="titlebar__brand">
          <Logo size={24} halloween={halloween} />
        </div>
        <div className="titlebar__actions">
          <button type="button" className="titlebar__btn" aria-label="Minimize window">
            <Icon name="minimize" size={16} />
          </button>
          <button type="button" className="titlebar__btn titlebar__btn--close" aria-label="Close window">
            <Icon name="close" size={16} />
          </button>
        </div>
      </header>
      <main className="app-body" style={{ overflow: 'auto', padding: '18px 26px 40px' }}>
        <div style={{ display: 'grid', gridTemplateColumns: 'repeat(2, minmax(0, 1fr))', gap: 18, width: '100%', alignContent: 'start' }}>
          <Section id="headings" title="Заголовки и логотипы">
            <h1 style={{ margin: 0, fontSize: 26, fontWeight: 750, letterSpacing: '-0.03em' }}>Лаунчер Zarvo</h1>
            <div style={row}>
              <Logo size={44} halloween={false} />
              <Logo size={44} halloween />
              <Logo size={40} showWordmark={false} halloween={false} />
            </div>
          </Section>

          <Section id="play" title="Кнопка ИГРАТЬ">
            <div style={{ display: 'flex', flexDirection: 'column', gap: 14, alignItems: 'flex-start' }}>
              <PlayButton label="ИГРАТЬ" statusLabel="Клиент обновится автоматически" />
              <PlayButton label="ИГРАТЬ" running progress={42} statusLabel="Downloading files" />
              <PlayButton label="ИГРАТЬ" running indeterminate statusLabel="Launching Minecraft" />
            </div>
          </Section>

          <Section id="buttons" title="Кнопки">
            {sizes.map((size) => (
              <div key={size} style={row}>
                {variants.map((variant) => (
                  <Button key={variant} variant={variant} size={size} iconLeft={variant === 'danger' ? 'stop' : 'play'}>
                    {variant}
                  </Button>
                ))}
              </div>
            ))}
            <div style={row}>
              <Button variant="primary" loading>
                Загрузка
              </Button>
              <Button variant="subtle" loading>
                Загрузка
              </Button>
              <Button variant="primary" disabled>
                Недоступно
              </Button>
              <Button variant="ghost" iconRight="external">
                Ссылка
              </Button>
              <Button variant="subtle" iconLeft="refresh" aria-label="Обновить" />
            </div>
          </Section>

          <Section id="fields" title="Поля">
            <TextField label="Никнейм" value={nick} onChange={setNick} icon="user" placeholder="Steve" hint="3–16 символов." />
            <TextField label="Никнейм" value=" bad" onChange={() => undefined} icon="user" error="3–16 символов: буквы, цифры и подчёркивание." />
            <PasswordField label="Пароль" value={secret} onChange={setSecret} hint="Не короче 6 символов." />
            <TextField label="Папка клиента" value="/home/player/zarvo" onChange={() => undefined} icon="folder" disabled />
          </Section>

          <Section id="controls" title="Ползунок и переключатели">
            <RangeSlider
              label="Память"
              valueLabel={`${(ram / 1024).toFixed(1)} GB`}
              value={ram}
              onChange={setRam}
              min={1024}
              max={16384}
              step={512}
              minLabel="1.0 GB"
              maxLabel="16.0 GB"
            />
            <RangeSlider label="Выше максимума" value={40000} onChange={() => undefined} min={1024} max={8192} />
            <RangeSlider label="Недоступен" value={2048} onChange={() => undefined} min={1024} max={8192} disabled />
            <Toggle checked={on} onChange={setOn} label="Хэллоуин" description="Паутина, тыква и летучие мыши." />
            <Toggle checked={false} onChange={() => undefined} label="Выключен" description="Нельзя менять, пока идёт игра." disabled />
          </Section>

          <Section id="progress" title="Прогресс и статус">
            <ProgressBar value={140} label="Больше ста" showPercent />
            <ProgressBar value={-3} label="Меньше нуля" showPercent />
            <ProgressBar value={62} label="Downloading files" showPercent height={10} />
            <ProgressBar indeterminate label="Подготовка…" />
            <SwitchingBar />
            <div style={row}>
              <Spinner />
              <Spinner size={14} />
              <Spinner size={26} color="#fff" />
            </div>
            <div style={{ display: 'flex', flexDirection: 'column', gap: 10, alignItems: 'flex-start' }}>
              <ServerStatusPill loading />
              <ServerStatusPill status={{ online: false }} />
              <ServerStatusPill status={{ online: true, players: { online: 12, max: 100 }, motd: '<b>x</b> Добро пожаловать!', latencyMs: 38 }} />
            </div>
          </Section>

          <Section id="wheel" title="Цвет акцента">
            <div style={{ display: 'flex', alignItems: 'center', gap: 22 }}>
              <AccentWheel hue={hue} sat={sat} onChange={recolour} size={168} />
              <div style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
                <div style={{ width: 54, height: 54, borderRadius: 16, background: 'var(--accent)', boxShadow: 'var(--glow-button)' }} />
                <span data-gallery="accent-value" style={{ fontSize: 13, color: 'var(--text-dim)' }}>
                  {hue}° · {sat}%
                </span>
                <AccentWheel hue={120} sat={60} onChange={() => undefined} size={80} disabled />
              </div>
            </div>
          </Section>

          <Section id="icons" title="Значки">
            <div style={{ display: 'grid', gridTemplateColumns: 'repeat(9, 1fr)', gap: 10 }}>
              {iconNames.map((name) => (
                <div key={name} style={{ display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 4, color: 'var(--accent-text)' }}>
                  <Icon name={name} size={22} title={name} />
                  <span style={{ fontSize: 9.5, color: 'var(--text-faint)' }}>{name}</span>
                </div>
              ))}
            </div>
          </Section>

          <Section id="skins" title="Скины">
            <SkinLab />
          </Section>

          <GlassPanel radius={24} interactive glow padding={20} data-gallery="panel-inline" style={{ borderRadius: 20 }}>
            <h2 style={{ margin: 0, fontSize: 14 }}>Панель со свечением</h2>
            <p style={{ margin: '8px 0 0', fontSize: 13, color: 'var(--text-dim)' }}>
              Радиус задан прямо в стиле панели; пиксельный стиль всё равно делает углы прямыми.
            </p>
          </GlassPanel>
        </div>
      </main>
    </div>
  );
}
