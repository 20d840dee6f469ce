import { useEffect, useId, useRef, useState } from 'react';
import type { NewsItem } from '../../core/records';
import { limits, useLauncherStore } from '../../store';
import { Button } from '../../ui/Button';
import { useContainedLine } from '../../ui/containedLine';
import { GlassPanel } from '../../ui/GlassPanel';
import { Icon, type IconName } from '../../ui/Icon';
import { DraftTextField } from '../../ui/DraftTextField';
import { textOf, useDraftText, useDraftValue, useFormDraft, type FormDraft } from '../../ui/formDraft';
import { useFollowedText, useShownText } from '../../ui/textSource';
import { Toggle } from '../../ui/Toggle';
import { errorMessage, ScreenFrame, sectionHeading } from '../common/ScreenFrame';

export const newsTexts = {
  title: 'Новости',
  admin: 'Администратор',
  refresh: 'Обновить',
  write: 'Написать новость',
  newHeading: 'Новая новость',
  editHeading: 'Редактирование новости',
  titleLabel: 'Заголовок',
  titlePlaceholder: 'Например: Вышло обновление сервера',
  bodyLabel: 'Текст',
  bodyPlaceholder: 'Что нового? Переносы строк сохранятся.',
  pictureLabel: 'Картинка (необязательно)',
  picturePlaceholder: 'https://…/image.png',
  pictureHint: 'Прямая ссылка на картинку, начинается с https://',
  pinLabel: 'Закрепить сверху',
  pinText: 'Закреплённые новости всегда показываются первыми.',
  publish: 'Опубликовать',
  save: 'Сохранить',
  cancel: 'Отмена',
  blank: 'Заполните заголовок и текст новости.',
  published: 'Новость опубликована.',
  updated: 'Новость обновлена.',
  saveFailed: 'Не удалось сохранить новость.',
  deleted: 'Новость удалена.',
  deleteFailed: 'Не удалось удалить новость.',
  pinFailed: 'Не удалось закрепить новость.',
  emptyTitle: 'Новостей пока нет',
  emptyAdmin: 'Нажмите «Написать новость», чтобы опубликовать первую.',
  emptyPlayer: 'Загляните сюда позже.',
  loading: 'Загрузка новостей…',
  pin: 'Закрепить',
  unpin: 'Открепить',
  edit: 'Изменить',
  delete: 'Удалить',
  confirmDelete: 'Точно удалить?',
  edited: ' · изменено',
} as const;
const t = newsTexts;

const dateFormat = new Intl.DateTimeFormat('ru-RU', {
  day: 'numeric',
  month: 'long',
  year: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
});

export function formatNewsDate(text: string): string {
  const at = Date.parse(text);
  return Number.isFinite(at) ? dateFormat.format(at) : '';
}

export interface NewsIconButtonProps {
  icon: IconName;
  title: string;
  onClick: () => void;
  disabled?: boolean;
  active?: boolean;
}

export function NewsIconButton({ icon, title, onClick, disabled, active }: NewsIconButtonProps) {
  return (
    <button
      type="button"
      className={`icon-btn${active ? ' icon-btn--active' : ''}`}
      title={title}
      aria-label={title}
      aria-pressed={active === undefined ? undefined : active}
      disabled={disabled}
      onClick={onClick}
    >
      <Icon name={icon} size={16} />
    </button>
  );
}

interface Form {
  title: string;
  body: string;
  imageUrl: string;
  pinned: boolean;
}

const emptyForm = (): Form => ({ title: '', body: '', imageUrl: '', pinned: false });

// The editor's fields read and write the form's draft: a key renders nothing,
// neither its field, nor the body's counter, nor the list of news below.
const bodyOf = (f: Form) => f.body;
const counted = (body: string) => `${body.length} / ${limits.newsBodyMax}`;

function NewsBodyField({ form, disabled }: { form: FormDraft<Form>; disabled: boolean }) {
  const id = `news-body-${useId().replace(/:/g, '')}`;
  // A key changes the text and its counter: each box (the text's of its rows,
  // the counter's line across the column) lays out and repaints alone instead
  // of bringing the editor's panel along.
  const text = useRef<HTMLTextAreaElement | null>(null);
  const counter = useRef<HTMLSpanElement | null>(null);
  useContainedLine(text);
  useContainedLine(counter);
  const body = useDraftText(form, bodyOf);
  const shown = useShownText(text, body, (typed) => form.setState({ body: typed }));
  const count = useFollowedText(counter, body, counted);
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
      <label htmlFor={id} style={{ fontSize: 12.5, fontWeight: 600, color: 'rgba(232,236,247,0.72)' }}>
        {t.bodyLabel}
      </label>
      <textarea
        ref={text}
        id={id}
        className="text-area"
        rows={7}
        maxLength={limits.newsBodyMax}
        placeholder={t.bodyPlaceholder}
        disabled={disabled}
        {...shown}
      />
      <span
        ref={counter}
        style={{ textAlign: 'right', fontSize: 11.5, color: 'rgba(232,236,247,0.45)', fontVariantNumeric: 'tabular-nums' }}
      >
        {count}
      </span>
    </div>
  );
}

interface NewsEditorProps {
  form: FormDraft<Form>;
  editing: 'new' | string;
  saving: boolean;
  onSave: () => void;
  onCancel: () => void;
}

function NewsEditor({ form, editing, saving, onSave, onCancel }: NewsEditorProps) {
  const pinned = useDraftValue(form, (f) => f.pinned);
  return (
    <GlassPanel radius={22} padding={20} style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
      <h2 style={sectionHeading}>{editing === 'new' ? t.newHeading : t.editHeading}</h2>
      <DraftTextField
        key={editing}
        draft={form}
        bind={textOf<Form>('title')}
        label={t.titleLabel}
        icon="news"
        placeholder={t.titlePlaceholder}
        maxLength={limits.newsTitleMax}
        autoFocus
        disabled={saving}
      />
      <NewsBodyField form={form} disabled={saving} />
      <DraftTextField
        draft={form}
        bind={textOf<Form>('imageUrl')}
        label={t.pictureLabel}
        icon="external"
        placeholder={t.picturePlaceholder}
        hint={t.pictureHint}
        maxLength={limits.newsImageUrlMax}
        disabled={saving}
      />
      <Toggle
        label={t.pinLabel}
        description={t.pinText}
        checked={pinned}
        disabled={saving}
        onChange={(next) => form.setState({ pinned: next })}
      />
      <div style={{ display: 'flex', gap: 10 }}>
        <Button variant="primary" iconLeft="check" loading={saving} onClick={onSave}>
          {editing === 'new' ? t.publish : t.save}
        </Button>
        <Button variant="ghost" disabled={saving} onClick={onCancel}>
          {t.cancel}
        </Button>
      </div>
    </GlassPanel>
  );
}

function NewsPicture({ url }: { url: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return null;
  return (
    <img
      className="news-picture"
      src={url}
      alt=""
      loading="lazy"
      referrerPolicy="no-referrer"
      onError={() => setFailed(true)}
    />
  );
}

export function NewsScreen() {
  const news = useLauncherStore((s) => s.news);
  const isAdmin = useLauncherStore((s) => s.auth.user?.role === 'admin');
  const loadNews = useLauncherStore((s) => s.loadNews);
  const markNewsSeen = useLauncherStore((s) => s.markNewsSeen);
  const createNews = useLauncherStore((s) => s.createNews);
  const updateNews = useLauncherStore((s) => s.updateNews);
  const deleteNews = useLauncherStore((s) => s.deleteNews);
  const toast = useLauncherStore((s) => s.toast);
  const [editor, setEditor] = useState<'new' | string | null>(null);
  const form = useFormDraft(emptyForm);
  const [saving, setSaving] = useState(false);
  const [confirming, setConfirming] = useState<string | null>(null);

  useEffect(() => {
    void loadNews();
  }, [loadNews]);

  useEffect(() => {
    if (news.loaded) markNewsSeen();
  }, [news.loaded, news.items, markNewsSeen]);

  function openEditor(item: NewsItem | null) {
    setEditor(item ? item.id : 'new');
    form.setState(
      item ? { title: item.title, body: item.body, imageUrl: item.imageUrl ?? '', pinned: item.pinned } : emptyForm(),
    );
  }

  async function save() {
    const entries = form.getState();
    if (entries.title.trim() === '' || entries.body.trim() === '') {
      toast('error', t.blank);
      return;
    }
    setSaving(true);
    const fields = {
      title: entries.title.trim(),
      body: entries.body.trim(),
      imageUrl: entries.imageUrl.trim() === '' ? null : entries.imageUrl.trim(),
      pinned: entries.pinned,
    };
    try {
      if (editor === 'new') {
        await createNews(fields);
        toast('success', t.published);
      } else if (editor !== null) {
        await updateNews(editor, fields);
        toast('success', t.updated);
      }
      setEditor(null);
    } catch (error) {
      toast('error', errorMessage(error, t.saveFailed));
    } finally {
      setSaving(false);
    }
  }

  async function remove(id: string) {
    setSaving(true);
    try {
      await deleteNews(id);
      toast('info', t.deleted);
      setEditor((open) => (open === id ? null : open));
    } catch (error) {
      toast('error', errorMessage(error, t.deleteFailed));
    } finally {
      setSaving(false);
      setConfirming(null);
    }
  }

  async function togglePin(item: NewsItem) {
    try {
      await updateNews(item.id, { pinned: !item.pinned });
    } catch (error) {
      toast('error', errorMessage(error, t.pinFailed));
    }
  }

  const beside = isAdmin ? (
    <span className="badge badge--accent" style={{ gap: 5, fontSize: 11.5, padding: '3px 9px' }}>
      <Icon name="shield" size={13} />
      {t.admin}
    </span>
  ) : null;
  const actions = (
    <>
      <Button variant="ghost" size="sm" iconLeft="refresh" loading={news.loading} onClick={() => void loadNews()}>
        {t.refresh}
      </Button>
      {isAdmin ? (
        <Button size="sm" iconLeft="plus" disabled={editor === 'new'} onClick={() => openEditor(null)}>
          {t.write}
        </Button>
      ) : null}
    </>
  );

  return (
    <ScreenFrame title={t.title} beside={beside} actions={actions} gap={14}>
      {isAdmin && editor !== null ? (
        <NewsEditor form={form} editing={editor} saving={saving} onSave={() => void save()} onCancel={() => setEditor(null)} />
      ) : null}

      {news.loaded && news.items.length === 0 ? (
        <GlassPanel radius={22} padding={28} style={{ display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 8, textAlign: 'center' }}>
          <Icon name="news" size={30} style={{ color: 'rgba(232,236,247,0.4)' }} />
          <span style={{ fontSize: 15, fontWeight: 700 }}>{t.emptyTitle}</span>
          <span style={{ fontSize: 13, color: 'rgba(232,236,247,0.55)' }}>{isAdmin ? t.emptyAdmin : t.emptyPlayer}</span>
        </GlassPanel>
      ) : null}
      {!news.loaded && news.loading ? (
        <p style={{ textAlign: 'center', fontSize: 13.5, color: 'rgba(232,236,247,0.55)' }}>{t.loading}</p>
      ) : null}

      {news.items.map((item) => (
        <GlassPanel key={item.id} radius={22} glow={item.pinned} style={{ overflow: 'hidden', flex: 'none' }} data-news={item.id}>
          {item.imageUrl ? <NewsPicture url={item.imageUrl} /> : null}
          <div style={{ padding: 20, display: 'flex', flexDirection: 'column', gap: 8 }}>
            <div style={{ display: 'flex', alignItems: 'flex-start', gap: 10 }}>
              <div style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column', gap: 4 }}>
                <h2 className="plain-text" style={{ margin: 0, fontSize: 17, fontWeight: 750, display: 'flex', gap: 8, alignItems: 'center' }}>
                  {item.pinned ? <Icon name="pin" size={16} style={{ color: 'var(--accent-text)', flex: 'none' }} /> : null}
                  <span>{item.title}</span>
                </h2>
                <span style={{ fontSize: 11.5, color: 'rgba(232,236,247,0.5)' }}>
                  {formatNewsDate(item.createdAt)}
                  {item.author ? ` · ${item.author}` : ''}
                  {item.updatedAt !== item.createdAt ? t.edited : ''}
                </span>
              </div>
              {isAdmin ? (
                <div style={{ display: 'flex', gap: 6 }}>
                  <NewsIconButton
                    icon="pin"
                    title={item.pinned ? t.unpin : t.pin}
                    active={item.pinned}
                    disabled={saving}
                    onClick={() => void togglePin(item)}
                  />
                  <NewsIconButton icon="edit" title={t.edit} disabled={saving} onClick={() => openEditor(item)} />
                  {confirming === item.id ? (
                    <Button variant="danger" size="sm" iconLeft="trash" loading={saving} onClick={() => void remove(item.id)}>
                      {t.confirmDelete}
                    </Button>
                  ) : (
                    <NewsIconButton icon="trash" title={t.delete} disabled={saving} onClick={() => setConfirming(item.id)} />
                  )}
                </div>
              ) : null}
            </div>
            <div className="plain-text" style={{ fontSize: 13.5, lineHeight: 1.6, color: 'rgba(232,236,247,0.85)' }}>
              {item.body}
            </div>
          </div>
        </GlassPanel>
      ))}
    </ScreenFrame>
  );
}
