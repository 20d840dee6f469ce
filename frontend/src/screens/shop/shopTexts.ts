export const cosmeticNames: Record<string, string> = {
  pumpkin: 'Тыква на голову',
  beanie: 'Шапочка с помпоном',
  unicorn_horn: 'Рог единорога',
  devil_horns: 'Рожки чёртика',
  globe: 'Глобус',
  bunny_ears: 'Заячьи ушки',
  cat_ears: 'Кошачьи ушки',
  wings: 'Белые крылья',
  wings_black: 'Чёрные крылья',
  wings_red: 'Красные крылья',
  wings_green: 'Зелёные крылья',
  ender_dragon: 'Дракончик Энда',
};

export const slotNames: Record<string, string> = { head: 'На голову', back: 'На спину', pet: 'Питомец' };

export const cosmeticName = (id: string): string => (Object.hasOwn(cosmeticNames, id) ? cosmeticNames[id]! : id);
export const slotName = (slot: string): string => (Object.hasOwn(slotNames, slot) ? slotNames[slot]! : slotNames.head!);

/** A whole number written in decimal, like parseInt does it: leading digits with an optional sign. */
export function parseWhole(text: string): number {
  return Number.parseInt(text, 10);
}

/**
 * Whether the amount typed would reach the back end as another number: digits
 * past what a number holds exactly, or an exponent that the leading digits alone
 * would drop ("1e21" reads as 1). Such an amount is refused, never sent.
 */
export function inexactWhole(text: string): boolean {
  return Math.abs(parseWhole(text)) > Number.MAX_SAFE_INTEGER || /^\s*[+-]?\d+(\.\d*)?e[+-]?\d/i.test(text);
}

export const shopTexts = {
  title: 'Магазин',
  loadFailed: 'Не удалось открыть магазин.',
  balance: 'Ваш баланс',
  coins: ' монеток',
  topUpText: 'Пополнение — донатом. В сообщении к донату напишите свой ник',
  rate: (rate: number) => `. ${rate} ₽ = ${rate} монетка, придут в течение минуты.`,
  topUp: 'Пополнить',
  refresh: 'Обновить',
  cosmetics: 'Косметика',
  cosmeticsIntro: 'Покупается навсегда. Надеть и снять — в игре, правый Shift. Её видят все игроки.',
  free: 'бесплатно',
  price: (price: number) => `${price} монеток`,
  available: 'Доступно',
  bought: 'Куплено',
  buy: (price: number) => `Купить за ${price}`,
  need: (missing: number) => `Нужно ${missing} монеток`,
  boughtToast: (name: string) => `Куплено: ${name}. Надеть — в игре, правый Shift.`,
  buyFailed: 'Не получилось купить.',
  // the administrators' donations panel
  adminsOnly: 'Для администраторов',
  noStatus: 'Статус недоступен.',
  notConfigured: [
    'На бэкенде не заданы DA_CLIENT_ID и DA_CLIENT_SECRET. Создайте приложение на DonationAlerts с адресом перенаправления ',
    ' и добавьте эти переменные на Render.',
  ] as const,
  connectedError: (error: string) => `Подключён, но последняя проверка не удалась: ${error}`,
  connected: 'Подключён. Донаты проверяются раз в минуту',
  lastPoll: (time: string) => ` (последняя проверка ${time})`,
  notConnected: 'Не подключён — донаты пока не превращаются в монетки.',
  connect: 'Подключить DonationAlerts',
  reconnect: 'Переподключить',
  connectInfo: 'Разрешите доступ на сайте DonationAlerts, затем нажмите «Проверить».',
  connectFailed: 'Не удалось начать подключение.',
  check: 'Проверить',
  failed: 'Не получилось.',
  grantHeading: 'Выдать или списать монетки',
  nick: 'Ник',
  amountPlaceholder: '100 или -50',
  apply: 'Применить',
  grantInvalid: 'Укажите ник и количество (минус — списать).',
  granted: (nick: string, coins: number) => `${nick}: теперь ${coins} монеток.`,
  unmatched: (n: number) => `Не распознаны (${n})`,
  allMatched: 'Все донаты разобраны.',
  from: ' от «',
  anonymous: 'аноним',
  notRoubles: 'не рубли — укажите монетки',
  unknownNick: 'ник не найден',
  playerNick: 'Ник игрока',
  coinsPlaceholder: 'Монеток',
  credit: 'Начислить',
  credited: (nick: string) => `Донат начислен игроку ${nick}.`,
} as const;
