import { act, fireEvent, render, screen } from '@testing-library/react';
import { createStore } from 'zustand';
import { describe, expect, it, vi } from 'vitest';
import { webRing, webSpoke } from '../../src/ui/HalloweenDecor';
import { parseShadow, splitShadows } from '../../src/ui/drawnShadows';
import { Icon, iconNames } from '../../src/ui/Icon';
import { DraftTextField } from '../../src/ui/DraftTextField';
import { textOf, type FormDraft } from '../../src/ui/formDraft';
import { AccentWheel, wheelColour, wheelStep, wheelValueText } from '../../src/ui/AccentWheel';
import { PasswordField } from '../../src/ui/PasswordField';
import { PlayButton } from '../../src/ui/PlayButton';
import { ProgressBar } from '../../src/ui/ProgressBar';
import { RangeSlider, sliderFill } from '../../src/ui/RangeSlider';
import { ServerStatusPill } from '../../src/ui/ServerStatusPill';
import { TextField } from '../../src/ui/TextField';
import { Toggle } from '../../src/ui/Toggle';

describe('parseShadow', () => {
  it.each([
    // As chromium gives the custom property back, and as written.
    ['0 16px 44px -14px #7c3aed80', { x: 0, y: 16, blur: 44, spread: -14, color: '#7c3aed80' }],
    ['0 22px 66px -12px rgba(168, 85, 247, 0.6)', { x: 0, y: 22, blur: 66, spread: -12, color: 'rgba(168, 85, 247, 0.6)' }],
    ['rgba(0,0,0,.5) -1.5px 2px 3px 0', { x: -1.5, y: 2, blur: 3, spread: 0, color: 'rgba(0,0,0,.5)' }],
    ['none', null],
    ['', null],
    ['0 16px 44px #fff', null],
    ['inset 0 1px 2px 3px #fff', null],
    ['0 1px 2px 3px #fff, 0 4px 5px 6px #000', null],
  ])('%j', (text, shadow) => {
    expect(parseShadow(text)).toStrictEqual(shadow);
  });
});

describe('splitShadows', () => {
  it.each([
    // As a browser gives a computed box-shadow back.
    [
      'rgba(0, 0, 0, 0.65) 0px 24px 60px -20px, rgba(255, 255, 255, 0.18) 0px 1px 0px 0px inset',
      ['rgba(0, 0, 0, 0.65) 0px 24px 60px -20px', 'rgba(255, 255, 255, 0.18) 0px 1px 0px 0px inset'],
    ],
    ['0 0 42px -10px #a855f780', ['0 0 42px -10px #a855f780']],
    ['none', []],
    ['', []],
  ])('%j', (text, parts) => {
    expect(splitShadows(text)).toStrictEqual(parts);
  });
});

describe('AccentWheel', () => {
  it.each([
    // dx, dy from the centre of a 200-wide wheel
    { dx: 0, dy: -100, hue: 0, sat: 100 },
    { dx: 100, dy: 0, hue: 90, sat: 100 },
    { dx: 0, dy: 50, hue: 180, sat: 50 },
    { dx: -25, dy: 0, hue: 270, sat: 25 },
    { dx: 0, dy: 1, hue: 180, sat: 1 },
    // outside the circle: the pointer's direction at full saturation
    { dx: 300, dy: 300, hue: 135, sat: 100 },
    { dx: -1, dy: -400, hue: 0, sat: 100 },
  ])('a point at ($dx, $dy) picks hue $hue, saturation $sat', ({ dx, dy, hue, sat }) => {
    expect(wheelColour(dx, dy, 200)).toStrictEqual({ hue, sat });
  });

  it.each([
    { hue: 100, sat: 50, key: 'ArrowRight', shift: false, want: { hue: 102, sat: 50 } },
    { hue: 100, sat: 50, key: 'ArrowRight', shift: true, want: { hue: 110, sat: 50 } },
    { hue: 100, sat: 50, key: 'ArrowLeft', shift: false, want: { hue: 98, sat: 50 } },
    { hue: 1, sat: 50, key: 'ArrowLeft', shift: false, want: { hue: 359, sat: 50 } },
    { hue: 355, sat: 50, key: 'ArrowRight', shift: true, want: { hue: 5, sat: 50 } },
    { hue: 100, sat: 95, key: 'ArrowUp', shift: true, want: { hue: 100, sat: 100 } },
    { hue: 100, sat: 1, key: 'ArrowDown', shift: false, want: { hue: 100, sat: 0 } },
    { hue: -30, sat: 140, key: 'ArrowDown', shift: false, want: { hue: 330, sat: 98 } },
    { hue: 100, sat: 50, key: 'Enter', shift: false, want: null },
  ])('$key (shift $shift) from $hue/$sat', ({ hue, sat, key, shift, want }) => {
    expect(wheelStep(hue, sat, key, shift)).toStrictEqual(want);
  });

  it('reports its value, steps with the keys and ignores input when disabled', () => {
    const onChange = vi.fn();
    const { rerender } = render(<AccentWheel hue={-30} sat={140} onChange={onChange} />);
    const wheel = screen.getByRole('slider', { name: 'Цвет акцента лаунчера' });
    expect(wheel.getAttribute('aria-valuetext')).toBe('Оттенок 330°, насыщенность 100%');
    expect(wheelValueText(12.4, 49.6)).toBe('Оттенок 12°, насыщенность 50%');

    fireEvent.keyDown(wheel, { key: 'ArrowRight', shiftKey: true });
    expect(onChange).toHaveBeenLastCalledWith(340, 100);
    const tab = fireEvent.keyDown(wheel, { key: 'Tab' });
    expect(tab).toBe(true);
    expect(onChange).toHaveBeenCalledTimes(1);

    rerender(<AccentWheel hue={10} sat={10} onChange={onChange} disabled />);
    expect(wheel.getAttribute('tabindex')).toBe('-1');
    expect(wheel.getAttribute('aria-disabled')).toBe('true');
    fireEvent.keyDown(wheel, { key: 'ArrowUp' });
    fireEvent.pointerDown(wheel, { clientX: 5, clientY: 5, pointerId: 1 });
    expect(onChange).toHaveBeenCalledTimes(1);
  });
});

describe('RangeSlider and ProgressBar', () => {
  it.each([
    { value: 50, min: 0, max: 100, fill: 50 },
    { value: 40000, min: 1024, max: 8192, fill: 100 },
    { value: 0, min: 1024, max: 8192, fill: 0 },
    { value: 5, min: 10, max: 10, fill: 0 },
    { value: 5, min: 10, max: 2, fill: 0 },
  ])('slider $value in [$min, $max] fills $fill%', ({ value, min, max, fill }) => {
    expect(sliderFill(value, min, max)).toBe(fill);
  });

  it('sends the number the slider moved to', () => {
    const onChange = vi.fn();
    render(<RangeSlider label="Память" value={2048} onChange={onChange} min={1024} max={8192} step={512} />);
    const input = screen.getByLabelText('Память');
    expect(input.id).toMatch(/^rs-/);
    fireEvent.change(input, { target: { value: '4096' } });
    expect(onChange).toHaveBeenCalledWith(4096);
  });

  it.each([
    { value: 140, now: '100' },
    { value: -3, now: '0' },
    { value: 41.6, now: '42' },
  ])('a progress of $value shows $now', ({ value, now }) => {
    render(<ProgressBar value={value} showPercent label="Загрузка" />);
    expect(screen.getByRole('progressbar', { name: 'Загрузка' }).getAttribute('aria-valuenow')).toBe(now);
    expect(screen.getByText(`${now}%`)).toBeTruthy();
  });

  it('an indeterminate bar has no current value and no percentage', () => {
    render(<ProgressBar indeterminate showPercent />);
    const bar = screen.getByRole('progressbar', { name: 'Progress' });
    expect(bar.hasAttribute('aria-valuenow')).toBe(false);
    expect(screen.queryByText(/%$/)).toBeNull();
  });
});

describe('PlayButton', () => {
  it('idle: pressable, labelled by its label', () => {
    const onClick = vi.fn();
    render(<PlayButton label="ИГРАТЬ" statusLabel="Клиент обновится автоматически" onClick={onClick} />);
    const button = screen.getByRole('button', { name: 'ИГРАТЬ' });
    expect(button.getAttribute('aria-busy')).toBe('false');
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it.each([
    { indeterminate: false, statusLabel: 'Downloading files', name: 'Downloading files', main: '42%' },
    { indeterminate: true, statusLabel: 'Launching Minecraft', name: 'Launching Minecraft', main: 'Launching Minecraft' },
    { indeterminate: true, statusLabel: undefined, name: 'Working', main: 'Working…' },
  ])('running ($name): disabled, busy and labelled by the status', ({ indeterminate, statusLabel, name, main }) => {
    const onClick = vi.fn();
    render(
      <PlayButton label="ИГРАТЬ" running progress={41.7} indeterminate={indeterminate} statusLabel={statusLabel} onClick={onClick} />,
    );
    const button = screen.getByRole('button', { name });
    expect(button).toHaveProperty('disabled', true);
    expect(button.getAttribute('aria-busy')).toBe('true');
    expect(button.textContent).toContain(main);
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });
});

describe('ServerStatusPill', () => {
  it.each([
    { status: null, loading: true, label: 'Checking…' },
    { status: null, loading: false, label: 'Offline' },
    { status: { online: false, motd: 'hidden' }, loading: true, label: 'Offline' },
    { status: { online: true, players: { online: 3, max: 50 } }, loading: false, label: 'Server online, 3 of 50 players' },
    {
      status: { online: true, players: { online: 3, max: 50 }, latencyMs: 41 },
      loading: false,
      label: 'Server online, 3 of 50 players, 41 milliseconds ping',
    },
    { status: { online: true }, loading: false, label: 'Server online, 0 of 0 players' },
  ])('$label', ({ status, loading, label }) => {
    render(<ServerStatusPill status={status} loading={loading} />);
    expect(screen.getByRole('status', { name: label })).toBeTruthy();
  });

  it('shows the message of the day as text, never as markup', () => {
    const { container } = render(<ServerStatusPill status={{ online: true, motd: '  <b>x</b>  ' }} />);
    expect(screen.getByText('<b>x</b>')).toBeTruthy();
    expect(container.querySelector('b')).toBeNull();
  });
});

describe('fields and switches', () => {
  it('the password eye shows and hides the text', () => {
    render(<PasswordField label="Пароль" value="secret" onChange={() => undefined} />);
    const input = screen.getByLabelText('Пароль');
    const eye = screen.getByRole('button', { name: 'Show password' });
    expect(input.getAttribute('type')).toBe('password');
    expect(eye.getAttribute('aria-pressed')).toBe('false');

    fireEvent.click(eye);
    expect(input.getAttribute('type')).toBe('text');
    const hide = screen.getByRole('button', { name: 'Hide password' });
    expect(hide.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(hide);
    expect(input.getAttribute('type')).toBe('password');
  });

  it('the eye is disabled with its field', () => {
    render(<PasswordField label="Пароль" value="" onChange={() => undefined} disabled />);
    expect(screen.getByRole('button', { name: 'Show password' })).toHaveProperty('disabled', true);
  });

  it('a text field describes itself by its error, else its hint, and sends Enter', () => {
    const onEnter = vi.fn();
    const onChange = vi.fn();
    const { rerender } = render(
      <TextField label="Никнейм" value="" onChange={onChange} hint="Подсказка" onEnter={onEnter} />,
    );
    const input = screen.getByLabelText('Никнейм');
    expect(input.id).toMatch(/^tf-/);
    expect(input.getAttribute('aria-describedby')).toBe(`${input.id}-hint`);
    expect(input.hasAttribute('aria-invalid')).toBe(false);

    fireEvent.change(input, { target: { value: 'Steve' } });
    expect(onChange).toHaveBeenCalledWith('Steve');
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onEnter).toHaveBeenCalledTimes(1);

    rerender(<TextField label="Никнейм" value="" onChange={onChange} hint="Подсказка" error="Введите никнейм." />);
    expect(input.getAttribute('aria-describedby')).toBe(`${input.id}-err`);
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(screen.getByRole('alert').textContent).toBe('Введите никнейм.');
    expect(screen.queryByText('Подсказка')).toBeNull();
  });

  it('a field that follows a draft shows what the draft holds: a text put from elsewhere, a typed one it changed', () => {
    function Form({ draft }: { draft: FormDraft<{ name: string }> }) {
      return (
        <DraftTextField
          draft={draft}
          // The draft keeps names in capitals and at most five letters.
          bind={{ read: (d) => d.name, write: (text) => ({ name: text.toUpperCase().slice(0, 5) }) }}
          label="Имя"
          placeholder={{ read: () => `для ${draft.getState().name}`, follow: (changed) => draft.subscribe(changed) }}
        />
      );
    }
    const draft = createStore<{ name: string }>()(() => ({ name: 'Alex' }));
    render(<Form draft={draft} />);
    const input = screen.getByLabelText('Имя') as HTMLInputElement;
    expect([input.value, input.placeholder]).toStrictEqual(['Alex', 'для Alex']);

    fireEvent.change(input, { target: { value: 'steve' } });
    expect([draft.getState().name, input.value, input.placeholder]).toStrictEqual(['STEVE', 'STEVE', 'для STEVE']);
    fireEvent.change(input, { target: { value: 'STEVEN' } });
    expect([draft.getState().name, input.value]).toStrictEqual(['STEVE', 'STEVE']);

    act(() => draft.setState({ name: '' }));
    expect([input.value, input.placeholder]).toStrictEqual(['', 'для ']);
  });

  it('a field bound inline by textOf follows its draft once, however often its form renders', () => {
    const draft = createStore<{ name: string }>()(() => ({ name: 'Alex' }));
    const subscribe = vi.spyOn(draft, 'subscribe');
    const form = (hint: string) => <DraftTextField draft={draft} bind={textOf<{ name: string }>('name')} label="Имя" hint={hint} />;
    const { rerender } = render(form('1'));
    const followed = subscribe.mock.calls.length;
    for (const hint of ['2', '3', '4']) rerender(form(hint));
    expect(subscribe.mock.calls.length).toBe(followed);
    fireEvent.change(screen.getByLabelText('Имя'), { target: { value: 'Steve' } });
    expect(draft.getState().name).toBe('Steve');
  });

  // Drawn without a GPU, a key's layout that leaves the field's box repaints
  // the whole panel beneath it (its shadow image); the box keeps it inside.
  it.each([
    ['a plain field', <TextField label="Поле" value="Steve" onChange={() => undefined} />],
    ['a field with an icon and an error', <TextField label="Поле" value="" icon="user" error="Ошибка" onChange={() => undefined} />],
    ['a password field with its eye', <PasswordField label="Поле" value="secret" onChange={() => undefined} />],
  ])('%s contains what a key lays out and repaints in its box, whose size never follows the text', (_name, field) => {
    render(field);
    const box = screen.getByLabelText('Поле').parentElement!;
    expect(box.style.contain).toBe('strict');
    expect(box.style.height).toBe('46px');
  });

  it('a switch is labelled by its label and sends the opposite state', () => {
    const onChange = vi.fn();
    render(<Toggle checked label="Хэллоуин" onChange={onChange} />);
    const toggle = screen.getByRole('switch', { name: 'Хэллоуин' });
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    expect(toggle.getAttribute('aria-labelledby')).toMatch(/^sw-/);
    fireEvent.click(toggle);
    expect(onChange).toHaveBeenCalledWith(false);
  });
});

describe('icons and decor', () => {
  it('has the 34 glyphs; a title makes an icon an image, none hides it', () => {
    expect(iconNames).toHaveLength(34);
    const { container } = render(
      <>
        <Icon name="play" title="Играть" />
        <Icon name="nothing-like-this" />
      </>,
    );
    expect(screen.getByRole('img', { name: 'Играть' }).getAttribute('fill')).toBe('currentColor');
    const unknown = container.querySelectorAll('svg')[1]!;
    expect(unknown.getAttribute('aria-hidden')).toBe('true');
    expect(unknown.childElementCount).toBe(0);
  });

  it('web rings sag on the spokes between multiples of 36 degrees', () => {
    expect(webRing(22).split(' ')).toStrictEqual(['22.0,0.0', '17.1,5.6', '17.8,12.9', '10.6,14.6', '6.8,20.9', '0.0,18.0']);
    expect(webSpoke(90)).toBe('M0,0 L0.0,108.0');
  });
});
