import { AnimatePresence, motion } from 'framer-motion';
import { useLauncherStore, type ToastKind } from '../store';
import { Icon, type IconName } from '../ui/Icon';
import { fadeFramesFromScript, useReducedMotion } from '../ui/motion';

const toastIcons: Record<ToastKind, IconName> = { info: 'signal', success: 'check', error: 'alert' };

export function ToastViewport() {
  const toast = useLauncherStore((s) => s.ui.toast);
  const dismiss = useLauncherStore((s) => s.dismissToast);
  const reduced = useReducedMotion();
  const hidden = reduced ? { opacity: 0 } : { opacity: 0, y: 24, scale: 0.96 };
  const gone = reduced ? { opacity: 0 } : { opacity: 0, y: 14, scale: 0.98 };

  return (
    <div className="toast-viewport" aria-live="polite" aria-atomic="true">
      <AnimatePresence>
        {toast ? (
          <motion.div
            // The same kind and text again keeps the element: no second entrance.
            key={`${toast.kind}:${toast.message}`}
            className={`toast toast--${toast.kind}`}
            role="status"
            {...fadeFramesFromScript}
            initial={hidden}
            animate={{ opacity: 1, y: 0, scale: 1 }}
            exit={gone}
            transition={{ type: 'spring', stiffness: 380, damping: 30 }}
          >
            <Icon name={toastIcons[toast.kind] ?? 'signal'} size={18} />
            <span className="toast__msg">{toast.message}</span>
            <button type="button" className="toast__close" aria-label="Dismiss notification" onClick={dismiss}>
              <Icon name="close" size={14} />
            </button>
          </motion.div>
        ) : null}
      </AnimatePresence>
    </div>
  );
}
