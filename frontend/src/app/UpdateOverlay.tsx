import { AnimatePresence, motion } from 'framer-motion';
import type { UpdateProgress } from '../core/nativeTypes';
import { useLauncherStore } from '../store';
import { formatBytes, percentOf } from '../ui/format';
import { Logo } from '../ui/Logo';
import { fadeFramesFromScript, useReducedMotion } from '../ui/motion';
import { ProgressBar } from '../ui/ProgressBar';

export interface UpdateView {
  title: string;
  /** null: no bar; "indeterminate": a moving bar; a number: the percentage shown. */
  progress: number | 'indeterminate' | null;
  line: string | null;
}

export function updateView(update: UpdateProgress): UpdateView {
  switch (update.phase) {
    case 'error':
      return { title: 'Обновление не установлено', progress: null, line: update.message || 'Обновимся позже.' };
    case 'done':
      return { title: 'Обновление загружено', progress: 100, line: 'Установится при следующем запуске.' };
    case 'installing':
      return { title: 'Устанавливается обновление', progress: 'indeterminate', line: 'Лаунчер сейчас перезапустится…' };
    default:
      return update.totalBytes > 0
        ? {
            title: 'Скачивается обновление',
            progress: percentOf(update.downloadedBytes, update.totalBytes),
            line: `${formatBytes(update.downloadedBytes)} из ${formatBytes(update.totalBytes)}`,
          }
        : { title: 'Скачивается обновление', progress: 'indeterminate', line: 'Подготовка…' };
  }
}

export function UpdateOverlay() {
  const update = useLauncherStore((s) => s.launcherUpdate);
  const reduced = useReducedMotion();
  const view = update ? updateView(update) : null;
  return (
    <AnimatePresence>
      {view ? (
        <motion.div
          key="update"
          className="lu-overlay"
          role="status"
          aria-live="polite"
          {...fadeFramesFromScript}
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.24, ease: 'easeOut' }}
        >
          <motion.div
            className="lu-card"
            {...fadeFramesFromScript}
            initial={reduced ? { opacity: 0 } : { opacity: 0, y: 12, scale: 0.98 }}
            animate={{ opacity: 1, y: 0, scale: 1 }}
            transition={{ type: 'spring', stiffness: 320, damping: 30 }}
          >
            <Logo size={44} />
            <div className="lu-title">{view.title}</div>
            {view.progress === null ? null : view.progress === 'indeterminate' ? (
              <ProgressBar indeterminate height={10} style={{ width: '100%' }} />
            ) : (
              <ProgressBar value={view.progress} showPercent height={10} style={{ width: '100%' }} />
            )}
            {view.line ? <div className="lu-sub">{view.line}</div> : null}
          </motion.div>
        </motion.div>
      ) : null}
    </AnimatePresence>
  );
}
