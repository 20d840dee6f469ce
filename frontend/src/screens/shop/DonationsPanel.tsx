import { useCallback, useEffect, useState, type CSSProperties } from 'react';
import { unshownCountText } from '../../core/answers';
import { backend } from '../../core/backend';
import type { DonationAlertsStatus, PendingDonation } from '../../core/records';
import { commands } from '../../core/commands';
import { useLauncherStore } from '../../store';
import { Button } from '../../ui/Button';
import { GlassPanel } from '../../ui/GlassPanel';
import { Icon } from '../../ui/Icon';
import { DraftTextField } from '../../ui/DraftTextField';
import { textOf, useFormDraft, type DraftBinding } from '../../ui/formDraft';
import { useBusyKeys } from '../../ui/useBusyKeys';
import { errorMessage, sectionHeading } from '../common/ScreenFrame';
import { inexactWhole, parseWhole, shopTexts as t } from './shopTexts';

const timeFormat = new Intl.DateTimeFormat('ru-RU', { timeStyle: 'short' });
const line: CSSProperties = { margin: 0, fontSize: 13, lineHeight: 1.5 };

function StatusLine({ status }: { status: DonationAlertsStatus | null }) {
  if (!status) return <p style={{ ...line, color: 'rgba(232,236,247,0.55)' }}>{t.noStatus}</p>;
  if (!status.configured) {
    return (
      <p style={{ ...line, color: '#fcd34d' }}>
        {t.notConfigured[0]}
        <code className="inline-code">{status.redirectUri}</code>
        {t.notConfigured[1]}
      </p>
    );
  }
  if (status.connected && status.lastError) {
    return <p style={{ ...line, color: '#fda4af' }}>{t.connectedError(status.lastError)}</p>;
  }
  if (status.connected) {
    const at = status.lastPollAt ? Date.parse(status.lastPollAt) : NaN;
    return (
      <p style={{ ...line, color: '#6ee7b7' }}>
        {t.connected}
        {status.lastPollAt && Number.isFinite(at) ? t.lastPoll(timeFormat.format(at)) : ''}.
      </p>
    );
  }
  return <p style={{ ...line, color: 'rgba(232,236,247,0.7)' }}>{t.notConnected}</p>;
}

interface Typed {
  nick: string;
  coins: string;
}

// What the administrator types into the panel, kept in a draft: a key
// re-renders its field, not the panel with its list of donations.
interface Entries {
  grantNick: string;
  grantAmount: string;
  /** Per donation id. */
  typed: Record<string, Typed>;
}

const noTyping: Typed = { nick: '', coins: '' };

function typedOf(id: string, key: keyof Typed): DraftBinding<Entries> {
  return {
    read: (e) => e.typed[id]?.[key] ?? '',
    write: (text, e) => ({ typed: { ...e.typed, [id]: { ...noTyping, ...e.typed[id], [key]: text } } }),
  };
}

export function DonationsPanel({ onChanged }: { onChanged: () => void }) {
  const toast = useLauncherStore((s) => s.toast);
  const [status, setStatus] = useState<DonationAlertsStatus | null>(null);
  const [donations, setDonations] = useState<PendingDonation[]>([]);
  const entries = useFormDraft<Entries>(() => ({ grantNick: '', grantAmount: '', typed: {} }));
  // Each action is busy from its press until its answer (and the reload it starts).
  const { busy, once } = useBusyKeys();

  const refresh = useCallback(
    () =>
      Promise.all([
        backend.getDonationAlertsStatus().then(setStatus, () => setStatus(null)),
        backend.listPendingDonations().then(
          (answer) => setDonations(answer.donations),
          () => setDonations([]),
        ),
      ]).then(() => undefined),
    [],
  );
  useEffect(() => void refresh(), [refresh]);

  // After a change: the panel's own refresh first, then the shop's; the action
  // stays busy until the panel has its answers.
  async function refreshThenReport() {
    const refreshed = refresh();
    onChanged();
    await refreshed;
  }

  async function connect() {
    try {
      const { url } = await backend.connectDonationAlerts();
      await commands.open_url(url);
      toast('info', t.connectInfo);
    } catch (error) {
      toast('error', errorMessage(error, t.connectFailed));
    }
  }

  async function check() {
    try {
      setStatus(await backend.pollDonationAlerts());
      await refreshThenReport();
    } catch (error) {
      toast('error', errorMessage(error, t.failed));
    }
  }

  async function grant() {
    const { grantNick, grantAmount } = entries.getState();
    const nick = grantNick.trim();
    const amount = parseWhole(grantAmount);
    if (nick === '' || Number.isNaN(amount) || amount === 0 || inexactWhole(grantAmount)) {
      toast('error', t.grantInvalid);
      return;
    }
    try {
      // Without an answer to show the grant was still made: the form is left as after any grant.
      const answer = await backend.grantCoins(nick, amount);
      toast('success', answer ? t.granted(answer.nickname, answer.coins) : unshownCountText);
      entries.setState({ grantAmount: '' });
      onChanged();
    } catch (error) {
      toast('error', errorMessage(error, t.failed));
    }
  }

  async function credit(donation: PendingDonation) {
    const input = entries.getState().typed[donation.id] ?? noTyping;
    const nick = input.nick.trim();
    if (input.coins !== '' && inexactWhole(input.coins)) {
      toast('error', t.grantInvalid);
      return;
    }
    const coins = input.coins !== '' ? parseWhole(input.coins) : null;
    try {
      await backend.assignDonation(donation.id, nick, coins);
      toast('success', t.credited(nick));
      await refreshThenReport();
    } catch (error) {
      toast('error', errorMessage(error, t.failed));
    }
  }

  return (
    <GlassPanel radius={22} padding={20} style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 8, fontSize: 12.5, fontWeight: 650, color: 'var(--accent-text)' }}>
        <Icon name="shield" size={16} />
        {t.adminsOnly}
      </div>

      <section style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
        <h2 style={sectionHeading}>DonationAlerts</h2>
        <StatusLine status={status} />
        <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
          <Button
            size="sm"
            variant={status?.connected ? 'subtle' : 'primary'}
            iconLeft="key"
            disabled={!status?.configured}
            loading={busy.has('connect')}
            onClick={() => void once('connect', connect)}
          >
            {status?.connected ? t.reconnect : t.connect}
          </Button>
          <Button
            size="sm"
            iconLeft="refresh"
            loading={busy.has('check')}
            onClick={() => void once('check', check)}
          >
            {t.check}
          </Button>
        </div>
      </section>

      <section style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
        <h2 style={sectionHeading}>{t.grantHeading}</h2>
        <div style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
          <DraftTextField draft={entries} bind={textOf<Entries>('grantNick')} icon="user" placeholder={t.nick} style={{ flex: 1 }} />
          <DraftTextField draft={entries} bind={textOf<Entries>('grantAmount')} placeholder={t.amountPlaceholder} style={{ width: 140 }} />
          <Button
            size="sm"
            loading={busy.has('grant')}
            onClick={() => void once('grant', grant)}
          >
            {t.apply}
          </Button>
        </div>
      </section>

      <section style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
        <h2 style={sectionHeading}>{t.unmatched(donations.length)}</h2>
        {donations.length === 0 ? (
          <p style={{ ...line, color: 'rgba(232,236,247,0.55)' }}>{t.allMatched}</p>
        ) : (
          donations.map((d) => (
            <div key={d.id} className="shop-card" data-donation={d.id}>
              <p className="plain-text" style={{ ...line, fontSize: 12.5 }}>
                <b>
                  {d.amount} {d.currency}
                </b>
                {t.from}
                {d.username || t.anonymous}»{d.message ? ` — ${d.message}` : ''}
                <span style={{ color: 'rgba(232,236,247,0.5)' }}>
                  {' · '}
                  {d.reason === 'currency' ? t.notRoubles : t.unknownNick}
                </span>
              </p>
              <div style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
                <DraftTextField draft={entries} bind={typedOf(d.id, 'nick')} placeholder={t.playerNick} style={{ flex: 1 }} />
                <DraftTextField
                  draft={entries}
                  bind={typedOf(d.id, 'coins')}
                  placeholder={d.reason === 'currency' ? t.coinsPlaceholder : String(Math.floor(d.amount))}
                  style={{ width: 120 }}
                />
                <Button
                  size="sm"
                  loading={busy.has(`donation:${d.id}`)}
                  onClick={() => void once(`donation:${d.id}`, () => credit(d))}
                >
                  {t.credit}
                </Button>
              </div>
            </div>
          ))
        )}
      </section>
    </GlassPanel>
  );
}
