import { useEffect, useState } from 'react';
import { backend } from '../../core/backend';
import type { LaunchLock } from '../../core/records';
import { useLauncherStore } from '../../store';
import { Button } from '../../ui/Button';
import { GlassPanel } from '../../ui/GlassPanel';
import { TextField } from '../../ui/TextField';
import { Toggle } from '../../ui/Toggle';
import { errorMessage } from '../common/ScreenFrame';
import { adminTexts as t, lockMessageMax } from './texts';

export function LaunchLockPanel() {
  const toast = useLauncherStore((s) => s.toast);
  const [lock, setLock] = useState<LaunchLock | null>(null);
  const [message, setMessage] = useState('');
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let current = true;
    backend.getLaunchLock().then(
      (answer) => {
        if (!current) return;
        setLock(answer);
        setMessage(answer.message);
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, []);

  async function set(locked: boolean) {
    setSaving(true);
    try {
      const answer = await backend.setLaunchLock(locked, message);
      setLock(answer);
      setMessage(answer.message);
      if (locked) toast('info', t.locked);
      else toast('success', t.unlocked);
    } catch (error) {
      toast('error', errorMessage(error, t.saveFailed));
    } finally {
      setSaving(false);
    }
  }

  if (!lock) return null;
  const changed = lock.locked && message.trim() !== lock.message;
  return (
    <GlassPanel radius={16} padding={14} style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
      <Toggle
        checked={lock.locked}
        disabled={saving}
        onChange={(locked) => void set(locked)}
        label={t.lockLabel}
        description={lock.locked ? t.lockOnText : t.lockOffText}
      />
      <div style={{ display: 'flex', gap: 10, alignItems: 'center' }}>
        <TextField
          value={message}
          onChange={setMessage}
          icon="news"
          placeholder={t.lockPlaceholder}
          maxLength={lockMessageMax}
          style={{ flex: 1 }}
        />
        {changed ? (
          <Button size="sm" loading={saving} onClick={() => void set(true)}>
            {t.saveText}
          </Button>
        ) : null}
      </div>
    </GlassPanel>
  );
}
