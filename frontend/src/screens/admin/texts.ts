export const adminTexts = {
  loadFailed: 'Не удалось загрузить игроков.',
  intro: 'Видно только администраторам. Невидимки показаны с реальным статусом.',
  counts: (online: number, total: number) => [String(online), ` в сети · всего ${total}`] as const,
  search: 'Поиск по нику',
  noneFound: 'Никого не найдено.',
  noPlayers: 'Игроков пока нет.',
  adminBadge: 'админ',
  invisibleBadge: 'невидимка',
  microsoftBadge: 'Microsoft',
  reset: 'Сбросить пароль',
  resetArmed: 'Точно сбросить?',
  resetTip: 'Игрок задаст новый пароль при следующем входе',
  resetDone: (nick: string) => `Пароль ${nick} сброшен: новый он задаст при следующем входе.`,
  resetFailed: 'Не удалось сбросить пароль.',
  colourTip: 'Цвет лаунчера игрока — нажмите, чтобы скопировать',
  noColour: 'цвет не задан',
  copied: (colour: string) => `Цвет ${colour} скопирован.`,
  copyFailed: 'Не удалось скопировать цвет.',
  lockLabel: 'Запуск игры закрыт',
  lockOnText: 'Игроки не могут запустить Minecraft из лаунчера. Админы могут.',
  lockOffText: 'Включите, чтобы игроки не могли запустить Minecraft (например, на время техработ).',
  lockPlaceholder: 'Что увидят игроки при нажатии «Играть»',
  saveText: 'Сохранить текст',
  locked: 'Запуск игры закрыт для игроков.',
  unlocked: 'Запуск игры снова открыт.',
  saveFailed: 'Не удалось сохранить.',
} as const;

export const adminTimings = { refreshMs: 30_000, searchDelayMs: 350, confirmMs: 4_000 } as const;
export const lockMessageMax = 300;

/** Another player's launcher colour is used as a colour only in the plain #rrggbb form. */
export function safeColour(text: string | null | undefined): string | null {
  return typeof text === 'string' && /^#[0-9a-fA-F]{6}$/.test(text) ? text : null;
}
