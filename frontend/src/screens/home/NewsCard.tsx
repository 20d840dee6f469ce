import { useLauncherStore } from '../../store';
import { GlassPanel } from '../../ui/GlassPanel';
import { Icon } from '../../ui/Icon';
import { newsDateText } from './homeText';

function createdAtMs(text: string): number {
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? 0 : ms;
}

export function NewsCard() {
  const items = useLauncherStore((s) => s.news.items);
  const seenAt = useLauncherStore((s) => s.news.seenAt);
  const setScreen = useLauncherStore((s) => s.setScreen);
  const newest = [...items].sort((a, b) => createdAtMs(b.createdAt) - createdAtMs(a.createdAt)).slice(0, 2);

  return (
    <GlassPanel radius={22} padding={0} className="home-card" style={{ display: 'flex', flexDirection: 'column' }}>
      <button type="button" className="home-card__head" onClick={() => setScreen('news')}>
        <Icon name="news" size={16} style={{ color: 'var(--accent-text)' }} />
        Свежие новости
        <span className="home-card__more">Все →</span>
      </button>
      {newest.length === 0 ? (
        <div style={{ fontSize: 12.5, color: 'rgba(232,236,247,0.42)', padding: '4px 16px 16px' }}>Пока новостей нет.</div>
      ) : (
        <div style={{ display: 'flex', flexDirection: 'column', padding: '0 6px 8px' }}>
          {newest.map((item) => (
            <button key={item.id} type="button" className="home-news" onClick={() => setScreen('news')}>
              <span className="home-news__date">
                {createdAtMs(item.createdAt) > seenAt ? <span className="home-news__new">новое</span> : null}
                {newsDateText(item.createdAt)}
              </span>
              <span className="home-news__title">{item.title}</span>
              <span className="home-news__body">{item.body}</span>
            </button>
          ))}
        </div>
      )}
    </GlassPanel>
  );
}
