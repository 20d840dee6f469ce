import { useLauncherStore } from '../../store';
import { Icon } from '../../ui/Icon';

export function ShopCard() {
  const setScreen = useLauncherStore((s) => s.setScreen);
  return (
    <button type="button" className="home-shop" onClick={() => setScreen('shop')}>
      <span className="home-shop__glow" aria-hidden />
      <span className="home-shop__kicker" style={{ display: 'flex', alignItems: 'center', gap: 6 }}>
        <Icon name="star" size={14} />
        Магазин
      </span>
      <span className="home-shop__title">Крылья, ушки и дракончик Энда</span>
      <span className="home-shop__text">Косметику видят все игроки. Надеть — правый Shift в игре.</span>
      <span className="home-shop__cta">Открыть магазин →</span>
    </button>
  );
}
