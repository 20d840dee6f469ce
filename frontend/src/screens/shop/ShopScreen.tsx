import { useCallback, useEffect, useState } from 'react';
import { unshownCountText } from '../../core/answers';
import { backend } from '../../core/backend';
import type { ShopItem, ShopState } from '../../core/records';
import { commands } from '../../core/commands';
import { roublesPerCoin, useLauncherStore } from '../../store';
import { Button } from '../../ui/Button';
import { GlassPanel } from '../../ui/GlassPanel';
import { Icon } from '../../ui/Icon';
import { Spinner } from '../../ui/Spinner';
import { errorMessage, noteText, ScreenFrame, sectionHeading } from '../common/ScreenFrame';
import { DonationsPanel } from './DonationsPanel';
import { cosmeticName, shopTexts as t, slotName } from './shopTexts';

function ItemCard({ item, coins, buying, onBuy }: { item: ShopItem; coins: number; buying: string | null; onBuy: () => void }) {
  const covers = coins >= item.price;
  return (
    <div className={`shop-card${item.owned ? ' is-owned' : ''}`} data-item={item.id}>
      <span style={{ fontSize: 13.5, fontWeight: 700 }}>{cosmeticName(item.id)}</span>
      <span style={{ fontSize: 12, color: 'rgba(232,236,247,0.55)' }}>
        {slotName(item.slot)} · {item.price === 0 ? t.free : t.price(item.price)}
      </span>
      {item.owned ? (
        <span style={{ display: 'inline-flex', alignItems: 'center', gap: 6, fontSize: 12.5, fontWeight: 650, color: 'var(--accent-text)' }}>
          <Icon name="check" size={15} />
          {item.price === 0 ? t.available : t.bought}
        </span>
      ) : (
        <Button
          size="sm"
          variant={covers ? 'primary' : 'subtle'}
          loading={buying === item.id}
          disabled={buying !== null}
          onClick={onBuy}
          style={{ alignSelf: 'flex-start' }}
        >
          {covers ? t.buy(item.price) : t.need(item.price - coins)}
        </Button>
      )}
    </div>
  );
}

export function ShopScreen() {
  const isAdmin = useLauncherStore((s) => s.auth.user?.role === 'admin');
  const toast = useLauncherStore((s) => s.toast);
  const [shop, setShop] = useState<ShopState | null>(null);
  const [buying, setBuying] = useState<string | null>(null);

  const load = useCallback(() => {
    backend.getShop().then(setShop, (error: unknown) => toast('error', errorMessage(error, t.loadFailed)));
  }, [toast]);
  useEffect(load, [load]);

  async function buy(item: ShopItem) {
    setBuying(item.id);
    try {
      const answer = await backend.buyCosmetic(item.id);
      if (answer) {
        setShop(answer);
        toast('success', t.boughtToast(cosmeticName(item.id)));
      } else {
        // Bought, but the answer cannot be shown: the shop is read again, and
        // when that fails too the item still reads as bought, never as one to
        // buy. That failure has no toast of its own: it would hide this one.
        const fresh = await backend.getShop().catch(() => null);
        const bought = (i: ShopItem) => (i.id === item.id ? { ...i, owned: true } : i);
        setShop((s) => fresh ?? (s && { ...s, items: s.items.map(bought) }));
        toast('success', unshownCountText);
      }
    } catch (error) {
      toast('error', errorMessage(error, t.buyFailed));
    } finally {
      setBuying(null);
    }
  }

  function topUp() {
    // The native side opens only https pages; its refusal is not the player's business.
    if (shop) void commands.open_url(shop.donateUrl).catch(() => undefined);
  }

  return (
    <ScreenFrame title={t.title}>
      {shop === null ? (
        <div style={{ display: 'flex', justifyContent: 'center', padding: 30 }}>
          <Spinner size={24} />
        </div>
      ) : (
        <>
          <GlassPanel radius={22} padding={20} style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 18 }}>
            <div style={{ display: 'flex', flexDirection: 'column', gap: 2 }}>
              <span style={{ fontSize: 12.5, color: 'rgba(232,236,247,0.55)' }}>{t.balance}</span>
              <span>
                <span style={{ fontSize: 30, fontWeight: 800, fontVariantNumeric: 'tabular-nums' }}>{shop.coins}</span>
                <span style={{ fontSize: 15, color: 'var(--accent-text)' }}>{t.coins}</span>
              </span>
            </div>
            <p style={{ ...noteText, flex: '1 1 260px' }}>
              {t.topUpText} <b style={{ color: '#fff' }}>{shop.nickname}</b>
              {t.rate(roublesPerCoin)}
            </p>
            <div style={{ display: 'flex', gap: 8 }}>
              <Button variant="primary" iconLeft="external" onClick={topUp}>
                {t.topUp}
              </Button>
              <Button iconLeft="refresh" onClick={load}>
                {t.refresh}
              </Button>
            </div>
          </GlassPanel>
          <GlassPanel radius={22} padding={20} style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
            <h2 style={sectionHeading}>{t.cosmetics}</h2>
            <p style={noteText}>{t.cosmeticsIntro}</p>
            <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fill, minmax(190px, 1fr))', gap: 8 }}>
              {shop.items.map((item) => (
                <ItemCard key={item.id} item={item} coins={shop.coins} buying={buying} onBuy={() => void buy(item)} />
              ))}
            </div>
          </GlassPanel>
        </>
      )}
      {isAdmin ? <DonationsPanel onChanged={load} /> : null}
    </ScreenFrame>
  );
}
