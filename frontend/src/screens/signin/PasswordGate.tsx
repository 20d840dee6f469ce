import { useRef } from 'react';
import { needsPassword, useLauncherStore } from '../../store';
import { GlassPanel } from '../../ui/GlassPanel';
import { Icon } from '../../ui/Icon';
import { useDialogFocus } from '../../ui/modal';
import { PasswordForm } from './PasswordForm';

// A nickname account without a password sets one before anything else; the gate
// has no close button (Escape does nothing either) and goes away only when the
// rule stops holding. The shell makes everything behind it inert.
export function PasswordGate() {
  const shown = useLauncherStore(needsPassword);
  return shown ? <GateDialog /> : null;
}

function GateDialog() {
  const nickname = useLauncherStore((s) => s.auth.user?.nickname ?? '');
  const logout = useLauncherStore((s) => s.logout);
  const box = useRef<HTMLDivElement>(null);
  useDialogFocus(box);
  return (
    <div
      ref={box}
      role="dialog"
      aria-modal="true"
      aria-labelledby="password-gate-title"
      className="password-gate"
      tabIndex={-1}
      style={{
        position: 'fixed',
        inset: 0,
        zIndex: 60,
        display: 'grid',
        placeItems: 'center',
        padding: 24,
        outline: 'none',
        WebkitBackdropFilter: 'blur(6px)',
        backdropFilter: 'blur(6px)',
      }}
    >
      <GlassPanel
        glow
        radius={24}
        padding="28px 28px 24px"
        style={{ width: '100%', maxWidth: 420, display: 'flex', flexDirection: 'column', gap: 16 }}
      >
        <div
          style={{
            display: 'flex',
            alignItems: 'center',
            gap: 7,
            fontSize: 12.5,
            fontWeight: 650,
            color: 'var(--accent-text)',
          }}
        >
          <Icon name="shield" size={15} />
          Защита аккаунта
        </div>
        <h2 id="password-gate-title" style={{ margin: 0, fontSize: 20, fontWeight: 750, letterSpacing: '-0.02em' }}>
          Придумайте пароль для {nickname}
        </h2>
        <p style={{ margin: 0, fontSize: 13, lineHeight: 1.5, color: 'rgba(232,236,247,0.62)' }}>
          Теперь в аккаунт можно войти только с паролем: без него никто не займёт ваш ник. Пароль понадобится при
          следующем входе в лаунчер.
        </p>
        <PasswordForm askCurrent={false} label="Сохранить пароль" />
        <button
          type="button"
          onClick={() => void logout()}
          style={{
            alignSelf: 'center',
            border: 'none',
            background: 'none',
            fontSize: 12.5,
            color: 'rgba(232,236,247,0.45)',
            cursor: 'pointer',
          }}
        >
          Это не мой аккаунт — выйти
        </button>
      </GlassPanel>
    </div>
  );
}
