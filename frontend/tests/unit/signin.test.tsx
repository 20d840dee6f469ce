import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { PasswordGate } from '../../src/screens/signin/PasswordGate';
import { SignInScreen } from '../../src/screens/signin/SignInScreen';
import { signInErrors } from '../../src/screens/signin/checks';
import { useLauncherStore } from '../../src/store';
import { initialState } from '../../src/store/state';
import { FakeNative } from '../fake/native';

let native: FakeNative;

beforeEach(() => {
  native = new FakeNative();
  window.__ZL__ = native;
  useLauncherStore.setState({ ...initialState(), refreshServerStatus: async () => undefined });
});

const patternText = '3–16 символов: буквы, цифры и подчёркивание.';

describe('the nickname form checks', () => {
  it.each([
    { nickname: '', password: 'x', repeat: '', creating: false, want: { nickname: 'Введите никнейм.' } },
    { nickname: '   ', password: 'x', repeat: '', creating: false, want: { nickname: 'Введите никнейм.' } },
    { nickname: ' Steve', password: 'x', repeat: '', creating: false, want: { nickname: patternText } },
    { nickname: 'St', password: 'x', repeat: '', creating: false, want: { nickname: patternText } },
    { nickname: 'Стив', password: 'x', repeat: '', creating: false, want: { nickname: patternText } },
    { nickname: 'Steve_1', password: 'x', repeat: '', creating: false, want: {} },
    { nickname: 'Steve', password: '', repeat: '', creating: false, want: { password: 'Введите пароль.' } },
    { nickname: 'Steve', password: 'x', repeat: 'x', creating: true, want: { password: 'Минимум 6 символов.' } },
    { nickname: 'Steve', password: 'secret', repeat: 'secreT', creating: true, want: { repeat: 'Пароли не совпадают.' } },
    { nickname: 'Steve', password: 'secret', repeat: 'secret', creating: true, want: {} },
  ])('$nickname / $password / $repeat (creating $creating)', ({ want, ...input }) => {
    expect(signInErrors(input)).toStrictEqual({ nickname: null, password: null, repeat: null, ...want });
  });
});

function type(label: string, text: string) {
  fireEvent.change(screen.getByLabelText(label), { target: { value: text } });
}

describe('SignInScreen', () => {
  it('shows no error before the first try, then follows the input', async () => {
    const loginOffline = vi.fn(async () => undefined);
    useLauncherStore.setState({ loginOffline });
    render(<SignInScreen />);
    expect(screen.queryByRole('alert')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Войти и играть' }));
    expect(screen.getByText('Введите никнейм.')).toBeTruthy();
    expect(screen.getByText('Введите пароль.')).toBeTruthy();
    expect(loginOffline).not.toHaveBeenCalled();

    type('Никнейм', 'Steve');
    expect(screen.queryByText('Введите никнейм.')).toBeNull();
  });

  it('signs in with the trimmed nickname and a one-character password, then empties the password', async () => {
    const loginOffline = vi.fn(async () => undefined);
    useLauncherStore.setState({ loginOffline });
    render(<SignInScreen />);
    type('Никнейм', 'Steve');
    type('Пароль', 'x');
    fireEvent.keyDown(screen.getByLabelText('Пароль'), { key: 'Enter' });
    await waitFor(() => expect(loginOffline).toHaveBeenCalledWith('Steve', 'x', false));
    await waitFor(() => expect((screen.getByLabelText('Пароль') as HTMLInputElement).value).toBe(''));
    expect((screen.getByLabelText('Никнейм') as HTMLInputElement).value).toBe('Steve');
  });

  it('a refused sign-in shows the note, and the form\'s checks go on for the emptied password', async () => {
    const loginOffline = vi.fn(async () => {
      useLauncherStore.setState({ auth: { ...useLauncherStore.getState().auth, status: 'unauthenticated', error: 'Неверный пароль.' } });
    });
    useLauncherStore.setState({ loginOffline });
    render(<SignInScreen />);
    type('Никнейм', 'Steve');
    type('Пароль', 'wrong1');
    fireEvent.click(screen.getByRole('button', { name: 'Войти и играть' }));
    await waitFor(() => expect((screen.getByLabelText('Пароль') as HTMLInputElement).value).toBe(''));
    // The player has tried: the emptied field says what it needs beside the note.
    expect(screen.getAllByRole('alert').map((el) => el.textContent)).toStrictEqual(['Введите пароль.', 'Неверный пароль.']);
    type('Пароль', 'secret1');
    expect(screen.getAllByRole('alert').map((el) => el.textContent)).toStrictEqual(['Неверный пароль.']);
  });

  it('creating needs six characters and the same repeat', async () => {
    const loginOffline = vi.fn(async () => undefined);
    useLauncherStore.setState({ loginOffline });
    render(<SignInScreen />);
    fireEvent.click(screen.getByRole('button', { name: 'Нет аккаунта? Создать' }));
    expect(screen.getByRole('heading', { name: 'Новый аккаунт' })).toBeTruthy();
    type('Никнейм', 'Steve');
    type('Пароль', 'x');
    type('Повторите пароль', 'y');
    fireEvent.click(screen.getByRole('button', { name: 'Создать аккаунт' }));
    expect(screen.getByText('Минимум 6 символов.')).toBeTruthy();
    expect(screen.getByText('Пароли не совпадают.')).toBeTruthy();
    expect(loginOffline).not.toHaveBeenCalled();

    type('Пароль', 'secret');
    type('Повторите пароль', 'secret');
    fireEvent.click(screen.getByRole('button', { name: 'Создать аккаунт' }));
    await waitFor(() => expect(loginOffline).toHaveBeenCalledWith('Steve', 'secret', true));
    await waitFor(() => expect((screen.getByLabelText('Повторите пароль') as HTMLInputElement).value).toBe(''));
  });

  it('tabs are disabled while a sign-in runs, until a code is shown', () => {
    const auth = { ...useLauncherStore.getState().auth, status: 'authenticating' as const, microsoftAvailable: true };
    useLauncherStore.setState({ auth });
    render(<SignInScreen />);
    expect(screen.getByRole('tab', { name: 'Пиратка' })).toHaveProperty('disabled', true);
    act(() => useLauncherStore.setState({ auth: { ...auth, msa: { userCode: 'C', verificationUri: 'https://x.example' } } }));
    expect(screen.getByRole('tab', { name: 'Пиратка' })).toHaveProperty('disabled', false);
  });

  it('has no tabs without Microsoft sign-in', () => {
    render(<SignInScreen />);
    expect(screen.queryByRole('tablist')).toBeNull();
    expect(screen.getByRole('heading', { name: 'Вход по нику' })).toBeTruthy();
  });

  it('leaving the Microsoft tab while a code shows cancels the attempt: no later toast', async () => {
    native
      .answer('msauth_configured', true)
      .answer('msauth_begin', {
        deviceCode: 'device',
        userCode: 'ABCD-1234',
        verificationUri: 'https://microsoft.example/link',
        expiresIn: 900,
        interval: 1,
      })
      .answer('msauth_poll', { status: 'pending' });
    const original = useLauncherStore.getState().loginMicrosoft;
    let attempt: Promise<void> | undefined;
    useLauncherStore.setState({
      auth: { ...useLauncherStore.getState().auth, microsoftAvailable: true },
      loginMicrosoft: () => (attempt = original()),
    });
    render(<SignInScreen />);

    fireEvent.click(screen.getByRole('tab', { name: 'Лицензия Microsoft' }));
    fireEvent.click(screen.getByRole('button', { name: 'Войти через Microsoft' }));
    expect(await screen.findByRole('button', { name: /ABCD-1234/ })).toBeTruthy();

    fireEvent.click(screen.getByRole('tab', { name: 'Пиратка' }));
    expect(screen.queryByText(/ABCD-1234/)).toBeNull();
    await act(async () => attempt);
    expect(native.callsOf('msauth_poll')).toStrictEqual([]);
    expect(useLauncherStore.getState().ui.toast).toBeNull();
    expect(useLauncherStore.getState().auth).toMatchObject({ status: 'unauthenticated', msa: null, error: null });
  });
});

describe('the Microsoft code panel', () => {
  it.each([
    { works: true, toast: { kind: 'success', message: 'Код скопирован.' } },
    { works: false, toast: { kind: 'error', message: 'Не удалось скопировать код.' } },
  ])('copies the code (clipboard works: $works) and opens the page', async ({ works, toast }) => {
    const writeText = vi.fn(() => (works ? Promise.resolve() : Promise.reject(new Error('denied'))));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    native.answer('open_url', null);
    useLauncherStore.setState({ auth: { ...useLauncherStore.getState().auth, microsoftAvailable: true } });
    render(<SignInScreen />);
    fireEvent.click(screen.getByRole('tab', { name: 'Лицензия Microsoft' }));
    act(() =>
      useLauncherStore.setState({
        auth: {
          ...useLauncherStore.getState().auth,
          msa: { userCode: 'WXYZ-9876', verificationUri: 'https://microsoft.example/link' },
        },
      }),
    );
    fireEvent.click(screen.getByTitle('Скопировать код'));
    await waitFor(() => expect(useLauncherStore.getState().ui.toast).toMatchObject(toast));
    expect(writeText).toHaveBeenCalledWith('WXYZ-9876');

    fireEvent.click(screen.getByRole('button', { name: 'Открыть страницу входа' }));
    await waitFor(() => expect(native.callsOf('open_url')).toStrictEqual([{ url: 'https://microsoft.example/link' }]));
  });
});

describe('PasswordGate', () => {
  const user = { id: 'u1', nickname: 'Steve', accountType: 'offline' as const, offlineUuid: 'x' };

  it.each([
    { over: { hasPassword: false }, shown: true },
    { over: { hasPassword: true }, shown: false },
    { over: {}, shown: false },
    { over: { hasPassword: false, accountType: 'microsoft' as const }, shown: false },
  ])('for $over: shown $shown', ({ over, shown }) => {
    useLauncherStore.setState({ auth: { ...useLauncherStore.getState().auth, status: 'authenticated', user: { ...user, ...over } } });
    render(<PasswordGate />);
    expect(screen.queryByRole('dialog', { name: 'Придумайте пароль для Steve' }) !== null).toBe(shown);
  });

  it('goes away once "Сохранить пароль" succeeds', async () => {
    const changePassword = vi.fn(async (_current: string | null, _next: string) => {
      useLauncherStore.setState({
        auth: { ...useLauncherStore.getState().auth, user: { ...user, hasPassword: true } },
      });
      return true;
    });
    useLauncherStore.setState({
      changePassword,
      auth: { ...useLauncherStore.getState().auth, status: 'authenticated', user: { ...user, hasPassword: false } },
    });
    render(<PasswordGate />);
    type('Пароль', 'secret');
    type('Повторите пароль', 'secret');
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить пароль' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(changePassword).toHaveBeenCalledWith(null, 'secret');
  });

  it('a nickname shows as text, never as markup', () => {
    useLauncherStore.setState({
      auth: { ...useLauncherStore.getState().auth, status: 'authenticated', user: { ...user, nickname: '<i>x</i>', hasPassword: false } },
    });
    const { container } = render(<PasswordGate />);
    expect(screen.getByRole('heading').textContent).toBe('Придумайте пароль для <i>x</i>');
    expect(container.querySelector('i')).toBeNull();
  });
});
