import { memo, useEffect, useRef } from 'react';
import { useLauncherStore, type ConsoleLine } from '../../store';
import { GlassPanel } from '../../ui/GlassPanel';
import { Icon } from '../../ui/Icon';
import { linesText } from './homeText';

const streamColours: Record<string, string> = { stderr: '#fda4af', launcher: '#7dd3fc' };

// Redrawn only when its own entry changes, so a busy console stays cheap.
const Line = memo(function Line({ entry }: { entry: ConsoleLine }) {
  return (
    <div style={{ color: streamColours[entry.stream] ?? 'rgba(232,236,247,0.72)', whiteSpace: 'pre-wrap', overflowWrap: 'anywhere' }}>
      {entry.line}
    </div>
  );
});

export function ConsoleCard() {
  const logs = useLauncherStore((s) => s.logs);
  const end = useRef<HTMLDivElement>(null);
  const lastId = logs.length > 0 ? logs[logs.length - 1]!.id : null;

  useEffect(() => {
    if (lastId !== null) end.current?.scrollIntoView({ block: 'end' });
  }, [lastId]);

  return (
    <GlassPanel radius={18} padding={0} style={{ display: 'flex', flexDirection: 'column', overflow: 'hidden' }}>
      <div
        style={{
          display: 'flex',
          alignItems: 'center',
          gap: 8,
          padding: '10px 14px',
          borderBottom: '1px solid rgba(255,255,255,0.08)',
        }}
      >
        <Icon name="signal" size={15} style={{ color: 'rgba(232,236,247,0.5)' }} />
        <span style={{ fontSize: 12.5, fontWeight: 650, color: 'rgba(232,236,247,0.66)' }}>Консоль</span>
        <span style={{ marginLeft: 'auto', fontSize: 11.5, color: 'rgba(232,236,247,0.38)', fontVariantNumeric: 'tabular-nums' }}>
          {linesText(logs.length)}
        </span>
      </div>
      <div
        data-console=""
        style={{
          maxHeight: 190,
          overflowY: 'auto',
          padding: '10px 14px',
          fontFamily: 'ui-monospace, SFMono-Regular, Menlo, Consolas, monospace',
          fontSize: 11.5,
          lineHeight: 1.55,
          userSelect: 'text',
        }}
      >
        {logs.length === 0 ? (
          <div style={{ color: 'rgba(232,236,247,0.38)' }}>Ожидание вывода…</div>
        ) : (
          logs.map((entry) => <Line key={entry.id} entry={entry} />)
        )}
        <div ref={end} />
      </div>
    </GlassPanel>
  );
}
