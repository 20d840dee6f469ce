import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { unshownCountText } from '../../src/core/answers';
import { ApiRequestError, backend } from '../../src/core/backend';
import type { DonationAlertsStatus, ShopState, User } from '../../src/core/records';
import { errorMessage } from '../../src/screens/common/ScreenFrame';
import { DonationsPanel } from '../../src/screens/shop/DonationsPanel';
import { ShopScreen } from '../../src/screens/shop/ShopScreen';
import { cosmeticName, parseWhole, slotName } from '../../src/screens/shop/shopTexts';
import { useLauncherStore } from '../../src/store';
import { initialState } from '../../src/store/state';
import { communityOf } from '../backend/community.mjs';
import { storeSession, useFakeBackend } from '../fake/harness';
import { FakeNative, serveBackend } from '../fake/native';

const flush = () => act(async () => {});

const player: User = { id: 'u', nickname: 'Steve', accountType: 'offline', offlineUuid: 'x' };
const admin: User = { ...player, role: 'admin' };

const shop = (over: Partial<ShopState> = {}): ShopState => ({
  coins: 30,
  nickname: 'Steve',
  donateUrl: 'https://donate.example/zarvo',
  items: [
    { id: 'beanie', slot: 'head', price: 0, owned: true },
    { id: 'pumpkin', slot: 'head', price: 20, owned: true },
    { id: 'wings', slot: 'back', price: 50, owned: false },
    { id: 'cat_ears', slot: 'head', price: 30, owned: false },
    { id: 'mystery_box', slot: 'tail', price: 10, owned: false },
  ],
  ...over,
});

const status = (over: Partial<DonationAlertsStatus> = {}): DonationAlertsStatus => ({
  configured: true,
  connected: false,
  lastError: null,
  lastPollAt: null,
  redirectUri: 'https://zarvo.example/api/donationalerts/callback',
  ...over,
});

let toasts: [string, string][];
let native: FakeNative;

function signedIn(user: User) {
  useLauncherStore.setState({ auth: { ...initialState().auth, status: 'authenticated', user } });
}

beforeEach(() => {
  native = new FakeNative();
  window.__ZL__ = native;
  toasts = [];
  useLauncherStore.setState({ ...initialState(), toast: (kind, message) => void toasts.push([kind, message]) });
  signedIn(player);
  vi.spyOn(backend, 'getDonationAlertsStatus').mockResolvedValue(status());
  vi.spyOn(backend, 'listPendingDonations').mockResolvedValue({ donations: [] });
});

const card = (id: string) => document.querySelector<HTMLElement>(`[data-item="${id}"]`)!;

describe('names and helpers', () => {
  it.each([
    ['wings_green', 'Зелёные крылья'],
    ['ender_dragon', 'Дракончик Энда'],
    ['hat_9000', 'hat_9000'],
    ['toString', 'toString'],
  ])('cosmetic %s is "%s"', (id, name) => expect(cosmeticName(id)).toBe(name));
  it.each([
    ['back', 'На спину'],
    ['pet', 'Питомец'],
    ['tail', 'На голову'],
  ])('slot %s is "%s"', (slot, name) => expect(slotName(slot)).toBe(name));
  it.each([
    ['-50', -50],
    ['12abc', 12],
    ['+7', 7],
    ['abc', NaN],
    ['0', 0],
    ['', NaN],
  ])('amount %j reads %d', (text, value) => expect(parseWhole(text)).toBe(value));
  it.each([
    [new ApiRequestError(402, 'x', 'Мало монеток'), 'Мало монеток'],
    [new Error(''), 'запасной'],
    ['plain text', 'запасной'],
  ])('errorMessage(%s)', (error, text) => expect(errorMessage(error, 'запасной')).toBe(text));
});

describe('the shop', () => {
  it('a spinner until loaded; a failed load stays there and says so', async () => {
    vi.spyOn(backend, 'getShop').mockRejectedValue('down');
    render(<ShopScreen />);
    await flush();
    expect(screen.getByRole('status')).toBeTruthy();
    expect(toasts).toStrictEqual([['error', 'Не удалось открыть магазин.']]);
    expect(screen.queryByRole('button', { name: 'Обновить' })).toBeNull();
  });

  it('cards: owned free "Доступно", bought "Куплено", "Купить за" when covered, else subtle "Нужно N монеток"', async () => {
    vi.spyOn(backend, 'getShop').mockResolvedValue(shop());
    render(<ShopScreen />);
    await flush();
    expect(within(card('beanie')).getByText('Доступно')).toBeTruthy();
    expect(within(card('beanie')).getByText('На голову · бесплатно')).toBeTruthy();
    expect(within(card('pumpkin')).getByText('Куплено')).toBeTruthy();
    const wings = within(card('wings')).getByRole('button');
    expect([wings.textContent, wings.className]).toStrictEqual(['Нужно 20 монеток', 'glow-btn glow-btn--subtle']);
    expect((wings as HTMLButtonElement).disabled).toBe(false);
    const ears = within(card('cat_ears')).getByRole('button');
    expect([ears.textContent, ears.className]).toStrictEqual(['Купить за 30', 'glow-btn glow-btn--primary']);
    expect(within(card('mystery_box')).getByText('mystery_box')).toBeTruthy();
    expect(within(card('mystery_box')).getByText('На голову · 10 монеток')).toBeTruthy();
    // The balance sentence names the player in a bold element.
    expect(screen.getByText('Steve').tagName).toBe('B');
    expect(screen.getByText('30')).toBeTruthy();
  });

  it('during a purchase every buy button is disabled and only the bought one spins', async () => {
    vi.spyOn(backend, 'getShop').mockResolvedValue(shop());
    let finish!: (state: ShopState) => void;
    const buy = vi.spyOn(backend, 'buyCosmetic').mockReturnValue(new Promise((resolve) => (finish = resolve)));
    render(<ShopScreen />);
    await flush();
    fireEvent.click(within(card('cat_ears')).getByRole('button'));
    const buttons = ['wings', 'cat_ears', 'mystery_box'].map((id) => within(card(id)).getByRole('button') as HTMLButtonElement);
    expect(buttons.map((b) => b.disabled)).toStrictEqual([true, true, true]);
    expect(['wings', 'cat_ears', 'mystery_box'].map((id) => within(card(id)).queryByRole('status') !== null)).toStrictEqual([false, true, false]);
    finish(shop({ coins: 0, items: shop().items.map((i) => (i.id === 'cat_ears' ? { ...i, owned: true } : i)) }));
    await flush();
    expect(buy).toHaveBeenCalledWith('cat_ears');
    expect(toasts).toStrictEqual([['success', 'Куплено: Кошачьи ушки. Надеть — в игре, правый Shift.']]);
    expect(within(card('cat_ears')).getByText('Куплено')).toBeTruthy();
  });

  it('a purchase whose answer cannot be shown reads as made, with the shop read again', async () => {
    const owned = shop({ coins: 0, items: shop().items.map((i) => (i.id === 'cat_ears' ? { ...i, owned: true } : i)) });
    vi.spyOn(backend, 'getShop').mockResolvedValueOnce(shop()).mockResolvedValueOnce(owned);
    vi.spyOn(backend, 'buyCosmetic').mockResolvedValue(null);
    render(<ShopScreen />);
    await flush();
    fireEvent.click(within(card('cat_ears')).getByRole('button'));
    await flush();
    expect(toasts).toStrictEqual([['success', unshownCountText]]);
    expect(within(card('cat_ears')).getByText('Куплено')).toBeTruthy();
    expect(screen.getByText('0')).toBeTruthy();
  });

  it('a refused purchase shows the back end message', async () => {
    vi.spyOn(backend, 'getShop').mockResolvedValue(shop());
    vi.spyOn(backend, 'buyCosmetic').mockRejectedValue(new ApiRequestError(402, 'not_enough_coins', 'Не хватает монеток: нужно 50, у вас 30.'));
    render(<ShopScreen />);
    await flush();
    fireEvent.click(within(card('wings')).getByRole('button'));
    await flush();
    expect(toasts).toStrictEqual([['error', 'Не хватает монеток: нужно 50, у вас 30.']]);
  });

  it('"Пополнить" opens the donation page natively; "Обновить" loads again', async () => {
    const get = vi.spyOn(backend, 'getShop').mockResolvedValue(shop());
    render(<ShopScreen />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Пополнить' }));
    fireEvent.click(screen.getByRole('button', { name: 'Обновить' }));
    await flush();
    expect(native.callsOf('open_url')).toStrictEqual([{ url: 'https://donate.example/zarvo' }]);
    expect(get).toHaveBeenCalledTimes(2);
  });

  it('administrators see the donations panel even when the shop did not load', async () => {
    signedIn(admin);
    vi.spyOn(backend, 'getShop').mockRejectedValue('down');
    render(<ShopScreen />);
    await flush();
    expect(screen.getByText('Для администраторов')).toBeTruthy();
  });
});

describe('the donations panel', () => {
  const panel = async (onChanged = vi.fn()) => {
    render(<DonationsPanel onChanged={onChanged} />);
    await flush();
    return onChanged;
  };

  it.each([
    { status: null, line: 'Статус недоступен.' },
    {
      status: status({ configured: false }),
      line: 'На бэкенде не заданы DA_CLIENT_ID и DA_CLIENT_SECRET. Создайте приложение на DonationAlerts с адресом перенаправления https://zarvo.example/api/donationalerts/callback и добавьте эти переменные на Render.',
    },
    { status: status({ connected: true, lastError: 'token expired' }), line: 'Подключён, но последняя проверка не удалась: token expired' },
    { status: status({ connected: true }), line: 'Подключён. Донаты проверяются раз в минуту.' },
    {
      status: status({ connected: true, lastPollAt: '2026-03-01T10:05:00' }),
      line: 'Подключён. Донаты проверяются раз в минуту (последняя проверка 10:05).',
    },
    { status: status(), line: 'Не подключён — донаты пока не превращаются в монетки.' },
  ])('status line: $line', async ({ status: answer, line }) => {
    if (answer) vi.mocked(backend.getDonationAlertsStatus).mockResolvedValue(answer);
    else vi.mocked(backend.getDonationAlertsStatus).mockRejectedValue('down');
    await panel();
    expect(screen.getByText((_, el) => el?.tagName === 'P' && el.textContent === line)).toBeTruthy();
    const connect = screen.getByRole('button', { name: /Подключить DonationAlerts|Переподключить/ }) as HTMLButtonElement;
    expect(connect.disabled).toBe(!answer?.configured);
    expect(connect.textContent).toBe(answer?.connected ? 'Переподключить' : 'Подключить DonationAlerts');
  });

  it('connect opens the page and explains; a refused open shows the fallback', async () => {
    vi.spyOn(backend, 'connectDonationAlerts').mockResolvedValue({ url: 'https://www.donationalerts.com/oauth/authorize?x=1' });
    await panel();
    fireEvent.click(screen.getByRole('button', { name: 'Подключить DonationAlerts' }));
    await flush();
    expect(native.callsOf('open_url')).toStrictEqual([{ url: 'https://www.donationalerts.com/oauth/authorize?x=1' }]);
    native.fail('open_url', 'Only https links can be opened.');
    fireEvent.click(screen.getByRole('button', { name: 'Подключить DonationAlerts' }));
    await flush();
    expect(toasts).toStrictEqual([
      ['info', 'Разрешите доступ на сайте DonationAlerts, затем нажмите «Проверить».'],
      ['error', 'Не удалось начать подключение.'],
    ]);
  });

  it.each([
    { action: 'Проверить', call: () => vi.spyOn(backend, 'pollDonationAlerts'), answer: status({ connected: true }) },
    { action: 'Начислить', call: () => vi.spyOn(backend, 'assignDonation'), answer: null },
  ])('$action: the answer, then the panel refreshes, then the change is reported', async ({ action, call, answer }) => {
    const order: string[] = [];
    vi.mocked(backend.getDonationAlertsStatus).mockImplementation(async () => (order.push('status'), status()));
    vi.mocked(backend.listPendingDonations).mockImplementation(async () => {
      order.push('list');
      return { donations: [{ id: 'd1', amount: 100, currency: 'RUB', username: 'x', message: '', reason: 'nickname' }] };
    });
    (call() as unknown as ReturnType<typeof vi.fn>).mockImplementation(async () => (order.push('answer'), answer));
    const onChanged = await panel(vi.fn(() => void order.push('changed')));
    fireEvent.click(screen.getByRole('button', { name: action }));
    await flush();
    expect(order).toStrictEqual(['status', 'list', 'answer', 'status', 'list', 'changed']);
    expect(onChanged).toHaveBeenCalledTimes(1);
  });

  it.each([
    { nick: 'Steve', amount: '-50', sent: ['Steve', -50] },
    { nick: ' Steve ', amount: '12abc', sent: ['Steve', 12] },
    { nick: 'Steve', amount: 'abc', sent: null },
    { nick: 'Steve', amount: '0', sent: null },
    { nick: '  ', amount: '100', sent: null },
  ])('grant "$nick" "$amount"', async ({ nick, amount, sent }) => {
    const grant = vi.spyOn(backend, 'grantCoins').mockResolvedValue({ nickname: 'Steve', coins: 70 });
    const onChanged = await panel();
    fireEvent.change(screen.getByPlaceholderText('Ник'), { target: { value: nick } });
    fireEvent.change(screen.getByPlaceholderText('100 или -50'), { target: { value: amount } });
    fireEvent.click(screen.getByRole('button', { name: 'Применить' }));
    await flush();
    if (sent) {
      expect(grant.mock.calls).toStrictEqual([sent]);
      expect(toasts).toStrictEqual([['success', 'Steve: теперь 70 монеток.']]);
      expect((screen.getByPlaceholderText('100 или -50') as HTMLInputElement).value).toBe('');
      expect((screen.getByPlaceholderText('Ник') as HTMLInputElement).value).toBe(nick);
      expect(onChanged).toHaveBeenCalledTimes(1);
    } else {
      expect(grant).not.toHaveBeenCalled();
      expect(toasts).toStrictEqual([['error', 'Укажите ник и количество (минус — списать).']]);
    }
  });

  it.each([
    {
      action: 'Применить',
      start: () => {
        fireEvent.change(screen.getByPlaceholderText('Ник'), { target: { value: 'Steve' } });
        fireEvent.change(screen.getByPlaceholderText('100 или -50'), { target: { value: '100' } });
      },
      spy: () => vi.spyOn(backend, 'grantCoins'),
      answer: { nickname: 'Steve', coins: 100 },
    },
    {
      action: 'Начислить',
      start: () => fireEvent.change(screen.getByPlaceholderText('Ник игрока'), { target: { value: 'Steve' } }),
      spy: () => vi.spyOn(backend, 'assignDonation'),
      answer: null,
    },
  ])('a double press on "$action" sends once; the button is busy until the answer', async ({ action, start, spy, answer }) => {
    vi.mocked(backend.listPendingDonations).mockResolvedValue({
      donations: [{ id: 'd1', amount: 100, currency: 'RUB', username: 'x', message: '', reason: 'nickname' }],
    });
    let settle!: (value: unknown) => void;
    const call = (spy() as unknown as ReturnType<typeof vi.fn>).mockImplementation(
      () => new Promise((resolve) => (settle = resolve)),
    );
    await panel();
    start();
    const button = screen.getByRole('button', { name: action }) as HTMLButtonElement;
    fireEvent.click(button);
    fireEvent.click(button);
    await flush();
    fireEvent.click(button);
    expect(call).toHaveBeenCalledTimes(1);
    expect(button.disabled).toBe(true);
    await act(async () => settle(answer));
    await flush();
    expect(call).toHaveBeenCalledTimes(1);
    expect(button.disabled).toBe(false);
  });

  it('unmatched donations: placeholders by reason, credit with the typed coins', async () => {
    vi.mocked(backend.listPendingDonations).mockResolvedValue({
      donations: [
        { id: 'd1', amount: 150.7, currency: 'RUB', username: '<b>Donor</b>', message: 'для Стива', reason: 'nickname' },
        { id: 'd2', amount: 5, currency: 'USD', username: '', message: '', reason: 'currency' },
      ],
    });
    const assign = vi.spyOn(backend, 'assignDonation').mockResolvedValue(null);
    const onChanged = await panel();
    expect(screen.getByText('Не распознаны (2)')).toBeTruthy();
    const d1 = document.querySelector<HTMLElement>('[data-donation="d1"]')!;
    const d2 = document.querySelector<HTMLElement>('[data-donation="d2"]')!;
    expect(d1.querySelector('p')?.textContent).toBe('150.7 RUB от «<b>Donor</b>» — для Стива · ник не найден');
    expect(d2.querySelector('p')?.textContent).toBe('5 USD от «аноним» · не рубли — укажите монетки');
    expect(within(d1).getByPlaceholderText('150')).toBeTruthy();
    expect(within(d2).getByPlaceholderText('Монеток')).toBeTruthy();

    fireEvent.change(within(d2).getByPlaceholderText('Ник игрока'), { target: { value: ' Alex ' } });
    fireEvent.change(within(d2).getByPlaceholderText('Монеток'), { target: { value: '400' } });
    fireEvent.click(within(d2).getByRole('button', { name: 'Начислить' }));
    fireEvent.change(within(d1).getByPlaceholderText('Ник игрока'), { target: { value: 'Steve' } });
    fireEvent.click(within(d1).getByRole('button', { name: 'Начислить' }));
    await flush();
    expect(assign.mock.calls).toStrictEqual([
      ['d2', 'Alex', 400],
      ['d1', 'Steve', null],
    ]);
    expect(toasts).toStrictEqual([
      ['success', 'Донат начислен игроку Alex.'],
      ['success', 'Донат начислен игроку Steve.'],
    ]);
    expect(onChanged).toHaveBeenCalledTimes(2);
  });

  it('no unmatched donations', async () => {
    await panel();
    expect(screen.getByText('Не распознаны (0)')).toBeTruthy();
    expect(screen.getByText('Все донаты разобраны.')).toBeTruthy();
  });
});

// The page and the fake back end together: what reaches the back end, and what
// the page says when the back end made a change whose answer it cannot read.
describe('coin amounts and changes on the back end', () => {
  const live = useFakeBackend(async (fake) => {
    native = serveBackend(new FakeNative(), fake.origin);
    window.__ZL__ = native;
    return native;
  });
  const community = () => communityOf(live.fake.state);
  const grants = () => live.fake.requests('POST', '/api/admin/coins');
  const inputToast = ['error', 'Укажите ник и количество (минус — списать).'];

  /** Signs `user` in on the back end and in the store; hands back its id there. */
  function signInOnBackend(user: User): string {
    signedIn(user);
    return storeSession(live.fake, native, { nickname: user.nickname, role: user.role }).user.id;
  }

  async function grant(nick: string, amount: string) {
    fireEvent.change(screen.getByPlaceholderText('Ник'), { target: { value: nick } });
    fireEvent.change(screen.getByPlaceholderText('100 или -50'), { target: { value: amount } });
    const before = toasts.length;
    fireEvent.click(screen.getByRole('button', { name: 'Применить' }));
    await vi.waitFor(() => expect(toasts).toHaveLength(before + 1));
  }

  beforeEach(() => {
    vi.mocked(backend.getDonationAlertsStatus).mockRestore();
    vi.mocked(backend.listPendingDonations).mockRestore();
  });

  // Only what goes out as typed is sent: past the exact range, or in exponent form, nothing is.
  it.each([
    { amount: '9007199254740991', sent: '9007199254740991' },
    { amount: '-9007199254740991', sent: '-9007199254740991' },
    { amount: '12.5', sent: '12' },
    { amount: '9007199254740992', sent: null },
    { amount: '99999999999999999999', sent: null },
    { amount: '-99999999999999999999', sent: null },
    { amount: '1e21', sent: null },
    { amount: ' 2E3', sent: null },
  ])('grant $amount', async ({ amount, sent }) => {
    signInOnBackend(admin);
    live.fake.addUser({ nickname: 'Alex' });
    render(<DonationsPanel onChanged={vi.fn()} />);
    await grant('Alex', amount);
    if (sent === null) {
      expect(toasts).toStrictEqual([inputToast]);
      expect(grants()).toStrictEqual([]);
    } else {
      expect(grants().map((r) => r.raw.toString())).toStrictEqual([expect.stringContaining(`"amount":${sent},`)]);
    }
  });

  it.each(['99999999999999999999', '1e21'])('a donation credited with %s coins is refused before sending', async (coins) => {
    signInOnBackend(admin);
    live.fake.addUser({ nickname: 'Alex' });
    community().donations.push({ id: 'd1', amount: 5, currency: 'USD', username: '', message: '', reason: 'currency' });
    render(<DonationsPanel onChanged={vi.fn()} />);
    fireEvent.change(await screen.findByPlaceholderText('Ник игрока'), { target: { value: 'Alex' } });
    fireEvent.change(screen.getByPlaceholderText('Монеток'), { target: { value: coins } });
    fireEvent.click(screen.getByRole('button', { name: 'Начислить' }));
    await vi.waitFor(() => expect(toasts).toStrictEqual([inputToast]));
    expect(live.fake.requests('POST', '/api/admin/donations/d1/assign')).toStrictEqual([]);
  });

  it('a grant made but answered with a count it cannot read says so and leaves nothing to send again', async () => {
    signInOnBackend(admin);
    const alex = live.fake.addUser({ nickname: 'Alex' });
    community().coins.set(alex.id, Number.MAX_SAFE_INTEGER);
    const onChanged = vi.fn();
    render(<DonationsPanel onChanged={onChanged} />);
    await grant('Alex', '1');
    expect(toasts).toStrictEqual([['success', unshownCountText]]);
    expect((screen.getByPlaceholderText('100 или -50') as HTMLInputElement).value).toBe('');
    expect((screen.getByPlaceholderText('Ник') as HTMLInputElement).value).toBe('Alex');
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(community().coins.get(alex.id)).toBe(2 ** 53);
    // Pressed again as it stands, the form sends nothing.
    fireEvent.click(screen.getByRole('button', { name: 'Применить' }));
    await vi.waitFor(() => expect(toasts).toStrictEqual([['success', unshownCountText], inputToast]));
    expect(grants()).toHaveLength(1);
  });

  it('a purchase made but answered with a count it cannot read says so and shows the item bought', async () => {
    const me = signInOnBackend(player);
    community().coins.set(me, 60);
    render(<ShopScreen />);
    const buy = await screen.findByRole('button', { name: 'Купить за 50' });
    // The balance grows past what the page reads while the shop is open.
    community().coins.set(me, 2 ** 60);
    fireEvent.click(buy);
    await vi.waitFor(() => expect(toasts).toStrictEqual([['success', unshownCountText]]));
    expect(within(card('pumpkin')).getByText('Куплено')).toBeTruthy();
    expect(community().owned.get(me)?.has('pumpkin')).toBe(true);
    expect(live.fake.requests('POST', '/api/shop/buy')).toHaveLength(1);
  });
});
