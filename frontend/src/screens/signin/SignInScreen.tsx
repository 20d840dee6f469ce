import { useState, type CSSProperties } from 'react';
import { motion } from 'framer-motion';
import { commands } from '../../core/commands';
import { limits, useLauncherStore, useServerStatus } from '../../store';
import { Button } from '../../ui/Button';
import { GlassPanel } from '../../ui/GlassPanel';
import { Icon } from '../../ui/Icon';
import { Logo } from '../../ui/Logo';
import { DraftPasswordField, DraftTextField } from '../../ui/DraftTextField';
import { oneMoreTry, textOf, useFormDraft, type Tries } from '../../ui/formDraft';
import { ServerStatusPill } from '../../ui/ServerStatusPill';
import { Spinner } from '../../ui/Spinner';
import { fadeFramesFromScript } from '../../ui/motion';
import { anyError, passwordHintText, signInErrors, type SignInErrors } from './checks';
import { ErrorNote } from './ErrorNote';

type Tab = 'offline' | 'microsoft';

// Errors show once the player has tried to send the form.
interface Entries extends Tries {
  nickname: string;
  password: string;
  repeat: string;
}

const noEntries = (): Entries => ({ nickname: '', password: '', repeat: '', tries: 0 });

export const signInTexts = {
  offlineTitle: 'Вход по нику',
  offlineSubtitle: 'Ник и пароль от вашего аккаунта Zarvo.',
  createTitle: 'Новый аккаунт',
  createSubtitle: 'Никнейм увидят другие игроки, пароль защитит его от чужих.',
  microsoftTitle: 'Вход по лицензии',
  microsoftSubtitle: 'Войдите с настоящей лицензией Minecraft через аккаунт Microsoft.',
  tabs: 'Способ входа',
  offlineTab: 'Пиратка',
  microsoftTab: 'Лицензия Microsoft',
  create: 'Создать аккаунт',
  signIn: 'Войти и играть',
  toSignIn: 'Уже есть аккаунт? Войти',
  toCreate: 'Нет аккаунта? Создать',
  microsoftIntro:
    'Лаунчер выдаст короткий код и откроет страницу входа Microsoft. Ваш пароль в лаунчер не попадает — вход происходит на сайте Microsoft.',
  microsoftStart: 'Войти через Microsoft',
  codeIntro: 'Откройте страницу входа и введите этот код, затем войдите в аккаунт Microsoft:',
  copyCode: 'Скопировать код',
  copied: 'Код скопирован.',
  copyFailed: 'Не удалось скопировать код.',
  openPage: 'Открыть страницу входа',
  waiting: 'Ожидание подтверждения',
  cancel: 'Отмена',
} as const;

const textStyle: CSSProperties = { margin: 0, fontSize: 13, color: 'rgba(232,236,247,0.62)', lineHeight: 1.5 };
const column: CSSProperties = { display: 'flex', flexDirection: 'column', gap: 14 };

function Tabs({ shown, busy, choose }: { shown: Tab; busy: boolean; choose: (tab: Tab) => void }) {
  const tab = (key: Tab, label: string) => {
    const chosen = shown === key;
    return (
      <button
        type="button"
        role="tab"
        aria-selected={chosen}
        disabled={busy}
        onClick={() => choose(key)}
        style={{
          position: 'relative',
          height: 34,
          border: 'none',
          borderRadius: 999,
          background: 'transparent',
          fontSize: 13.5,
          fontWeight: 650,
          color: chosen ? '#fff' : 'rgba(232,236,247,0.66)',
          cursor: busy ? 'not-allowed' : 'pointer',
          isolation: 'isolate',
        }}
      >
        {chosen ? (
          <motion.span
            aria-hidden
            {...fadeFramesFromScript}
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            transition={{ duration: 0.18 }}
            style={{
              position: 'absolute',
              inset: 0,
              zIndex: -1,
              borderRadius: 999,
              background: 'var(--accent)',
              boxShadow: 'var(--glow-button)',
            }}
          />
        ) : null}
        {label}
      </button>
    );
  };
  return (
    <div
      role="tablist"
      aria-label={signInTexts.tabs}
      style={{
        display: 'grid',
        gridTemplateColumns: '1fr 1fr',
        gap: 4,
        padding: 4,
        borderRadius: 999,
        background: 'rgba(255,255,255,0.05)',
        border: '1px solid rgba(255,255,255,0.10)',
      }}
    >
      {tab('offline', signInTexts.offlineTab)}
      {tab('microsoft', signInTexts.microsoftTab)}
    </div>
  );
}

function MicrosoftPanel({ busy }: { busy: boolean }) {
  const msa = useLauncherStore((s) => s.auth.msa);
  const error = useLauncherStore((s) => s.auth.error);
  const loginMicrosoft = useLauncherStore((s) => s.loginMicrosoft);
  const cancelMicrosoft = useLauncherStore((s) => s.cancelMicrosoft);
  const toast = useLauncherStore((s) => s.toast);

  if (!msa) {
    return (
      <div style={column}>
        <p style={textStyle}>{signInTexts.microsoftIntro}</p>
        {error ? <ErrorNote text={error} /> : null}
        <Button variant="primary" size="lg" fullWidth iconLeft="key" loading={busy} onClick={() => void loginMicrosoft()}>
          {signInTexts.microsoftStart}
        </Button>
      </div>
    );
  }

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(msa.userCode);
      toast('success', signInTexts.copied);
    } catch {
      toast('error', signInTexts.copyFailed);
    }
  };

  return (
    <div style={column}>
      <p style={textStyle}>{signInTexts.codeIntro}</p>
      <button
        type="button"
        title={signInTexts.copyCode}
        onClick={() => void copy()}
        style={{
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          gap: 12,
          height: 56,
          borderRadius: 14,
          border: '1px solid rgba(var(--accent-to-rgb),0.4)',
          background: 'rgba(var(--accent-to-rgb),0.10)',
          color: '#fff',
          fontSize: 26,
          fontWeight: 750,
          letterSpacing: '0.14em',
          fontFamily: 'ui-monospace, SFMono-Regular, Menlo, monospace',
          cursor: 'pointer',
          userSelect: 'text',
        }}
      >
        {msa.userCode}
        <Icon name="copy" size={18} style={{ opacity: 0.7 }} />
      </button>
      <Button
        variant="primary"
        size="lg"
        fullWidth
        iconLeft="external"
        onClick={() => void commands.open_url(msa.verificationUri).catch(() => undefined)}
      >
        {signInTexts.openPage}
      </Button>
      <div
        style={{
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          gap: 8,
          fontSize: 12.5,
          color: 'var(--accent-text)',
        }}
      >
        <Spinner size={14} label={signInTexts.waiting} />
        {signInTexts.waiting}…
      </div>
      {error ? <ErrorNote text={error} /> : null}
      <Button variant="ghost" fullWidth onClick={cancelMicrosoft}>
        {signInTexts.cancel}
      </Button>
    </div>
  );
}

export function SignInScreen() {
  const status = useLauncherStore((s) => s.auth.status);
  const error = useLauncherStore((s) => s.auth.error);
  const msa = useLauncherStore((s) => s.auth.msa);
  const microsoftAvailable = useLauncherStore((s) => s.auth.microsoftAvailable);
  const loginOffline = useLauncherStore((s) => s.loginOffline);
  const cancelMicrosoft = useLauncherStore((s) => s.cancelMicrosoft);
  const server = useServerStatus();

  const [tab, setTab] = useState<Tab>('offline');
  const [creating, setCreating] = useState(false);
  const entries = useFormDraft(noEntries);

  const busy = status === 'authenticating';
  const shown: Tab = microsoftAvailable ? tab : 'offline';
  const shownError = (key: keyof SignInErrors) => (v: Entries) => (v.tries > 0 ? signInErrors({ ...v, creating })[key] : null);

  const choose = (next: Tab) => {
    if (next === tab) return;
    if (msa) cancelMicrosoft();
    setTab(next);
    entries.setState({ tries: 0 });
  };

  const toggleCreating = () => {
    setCreating((value) => !value);
    entries.setState({ tries: 0, repeat: '' });
  };

  const submit = async () => {
    entries.setState(oneMoreTry);
    const { nickname, password, repeat } = entries.getState();
    if (anyError(signInErrors({ nickname, password, repeat, creating })) || busy) return;
    try {
      await loginOffline(nickname.trim(), password, creating);
    } finally {
      entries.setState({ password: '', repeat: '' });
    }
  };

  const [title, subtitle] =
    shown === 'microsoft'
      ? [signInTexts.microsoftTitle, signInTexts.microsoftSubtitle]
      : creating
        ? [signInTexts.createTitle, signInTexts.createSubtitle]
        : [signInTexts.offlineTitle, signInTexts.offlineSubtitle];

  return (
    <div
      style={{
        height: '100%',
        overflowY: 'auto',
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        padding: '24px 28px 34px',
      }}
    >
      <div style={{ margin: 'auto 0', width: '100%', maxWidth: 440, display: 'flex', flexDirection: 'column', gap: 18, alignItems: 'center' }}>
        <GlassPanel
          glow
          radius={28}
          padding="34px 34px 30px"
          style={{ width: '100%', display: 'flex', flexDirection: 'column', gap: 22 }}
        >
          <div style={{ display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 10, textAlign: 'center' }}>
            <Logo size={40} showWordmark={false} />
            <h1 style={{ margin: 0, fontSize: 24, fontWeight: 750, letterSpacing: '-0.03em' }}>{title}</h1>
            <p style={{ margin: 0, fontSize: 13.5, color: 'rgba(232,236,247,0.55)' }}>{subtitle}</p>
          </div>

          {microsoftAvailable ? (
            // While a code shows the player may leave the tab: that cancels the attempt.
            <Tabs shown={shown} busy={busy && !msa} choose={choose} />
          ) : null}

          {shown === 'microsoft' ? (
            <MicrosoftPanel busy={busy} />
          ) : (
            <form
              noValidate
              style={column}
              // Enter is handled by each field; the form itself never submits.
              onSubmit={(event) => event.preventDefault()}
            >
              <DraftTextField
                draft={entries}
                bind={textOf<Entries>('nickname')}
                errorOf={shownError('nickname')}
                label="Никнейм"
                placeholder="Steve"
                icon="user"
                autoFocus
                maxLength={limits.nicknameMax}
                autoComplete="username"
                onEnter={() => void submit()}
              />
              <DraftPasswordField
                draft={entries}
                bind={textOf<Entries>('password')}
                errorOf={shownError('password')}
                label="Пароль"
                autoComplete={creating ? 'new-password' : 'current-password'}
                maxLength={limits.passwordMax}
                hint={creating ? passwordHintText : undefined}
                onEnter={() => void submit()}
              />
              {creating ? (
                <DraftPasswordField
                  draft={entries}
                  bind={textOf<Entries>('repeat')}
                  errorOf={shownError('repeat')}
                  label="Повторите пароль"
                  autoComplete="new-password"
                  maxLength={limits.passwordMax}
                  onEnter={() => void submit()}
                />
              ) : null}
              {error ? <ErrorNote text={error} /> : null}
              <Button
                variant="primary"
                size="lg"
                fullWidth
                loading={busy}
                iconLeft={creating ? 'user' : 'play'}
                onClick={() => void submit()}
              >
                {creating ? signInTexts.create : signInTexts.signIn}
              </Button>
              <button
                type="button"
                disabled={busy}
                onClick={toggleCreating}
                style={{
                  alignSelf: 'center',
                  border: 'none',
                  background: 'none',
                  fontSize: 13,
                  fontWeight: 600,
                  color: 'var(--accent-text)',
                  cursor: busy ? 'not-allowed' : 'pointer',
                }}
              >
                {creating ? signInTexts.toSignIn : signInTexts.toCreate}
              </button>
            </form>
          )}
        </GlassPanel>
        <ServerStatusPill status={server.status} loading={server.loading} />
      </div>
    </div>
  );
}
