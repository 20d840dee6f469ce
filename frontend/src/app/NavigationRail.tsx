import { useLauncherStore, type Screen } from '../store';
import { Icon, type IconName } from '../ui/Icon';

export const railItems: readonly { screen: Screen; label: string; icon: IconName }[] = [
  { screen: 'home', label: 'Главная', icon: 'home' },
  { screen: 'shop', label: 'Магазин', icon: 'star' },
  { screen: 'skins', label: 'Скины', icon: 'skin' },
  { screen: 'news', label: 'Новости', icon: 'news' },
  { screen: 'friends', label: 'Друзья', icon: 'users' },
  { screen: 'builds', label: 'Сборки', icon: 'box' },
  { screen: 'settings', label: 'Настройки', icon: 'settings' },
];

/** A 58 px item plus the 4 px gap. */
const itemStride = 62;

function createdAtMs(text: string): number {
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? 0 : ms;
}

export function NavigationRail() {
  const screen = useLauncherStore((s) => s.ui.screen);
  const setScreen = useLauncherStore((s) => s.setScreen);
  const logout = useLauncherStore((s) => s.logout);
  const hasNews = useLauncherStore((s) => s.news.items.some((item) => createdAtMs(item.createdAt) > s.news.seenAt));
  const requests = useLauncherStore((s) => s.friends.incoming.length);
  const index = railItems.findIndex((item) => item.screen === screen);

  return (
    <nav className="rail" aria-label="Разделы лаунчера">
      <div className="rail__items">
        <div
          className="rail__pill"
          aria-hidden
          style={{ transform: `translateY(${Math.max(0, index) * itemStride}px)`, opacity: index < 0 ? 0 : 1 }}
        />
        {railItems.map((item) => {
          const active = item.screen === screen;
          return (
            <button
              key={item.screen}
              type="button"
              className={active ? 'rail__item is-active' : 'rail__item'}
              aria-current={active ? 'page' : undefined}
              onClick={() => setScreen(item.screen)}
            >
              <span className="rail__icon">
                <Icon name={item.icon} size={20} />
                {item.screen === 'news' && hasNews ? (
                  <span className="rail__dot" role="img" aria-label="Есть новые новости" />
                ) : null}
                {item.screen === 'friends' && requests > 0 ? <span className="rail__count">{requests}</span> : null}
              </span>
              <span className="rail__label">{item.label}</span>
            </button>
          );
        })}
      </div>
      <button type="button" className="rail__item rail__item--quiet" onClick={() => void logout()}>
        <span className="rail__icon">
          <Icon name="logout" size={19} />
        </span>
        <span className="rail__label">Выйти</span>
      </button>
    </nav>
  );
}
