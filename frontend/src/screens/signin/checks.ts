import { limits } from '../../store';

export interface SignInInput {
  nickname: string;
  password: string;
  repeat: string;
  creating: boolean;
}

export interface SignInErrors {
  nickname: string | null;
  password: string | null;
  repeat: string | null;
}

export const nicknamePatternText = `${limits.nicknameMin}–${limits.nicknameMax} символов: буквы, цифры и подчёркивание.`;
export const passwordMinText = `Минимум ${limits.passwordMin} символов.`;
export const passwordHintText = `Не короче ${limits.passwordMin} символов.`;
export const mismatchText = 'Пароли не совпадают.';

/** The nickname form's checks. The pattern is matched against the text as typed. */
export function signInErrors({ nickname, password, repeat, creating }: SignInInput): SignInErrors {
  return {
    nickname: !nickname.trim()
      ? 'Введите никнейм.'
      : !limits.nicknamePattern.test(nickname)
        ? nicknamePatternText
        : null,
    password: !password ? 'Введите пароль.' : creating && password.length < limits.passwordMin ? passwordMinText : null,
    repeat: creating && repeat !== password ? mismatchText : null,
  };
}

export interface PasswordInput {
  askCurrent: boolean;
  current: string;
  next: string;
  repeat: string;
}

export interface PasswordErrors {
  current: string | null;
  next: string | null;
  repeat: string | null;
}

export function passwordErrors({ askCurrent, current, next, repeat }: PasswordInput): PasswordErrors {
  return {
    current: askCurrent && !current ? 'Введите текущий пароль.' : null,
    next: next.length < limits.passwordMin ? passwordMinText : null,
    repeat: repeat !== next ? mismatchText : null,
  };
}

export function anyError(errors: object): boolean {
  return Object.values(errors).some((value) => value !== null);
}
