import type { ReactNode } from 'react';
import { GlassPanel } from '../../ui/GlassPanel';

export function SettingsSection({ title, subtitle, children }: { title: string; subtitle?: string; children: ReactNode }) {
  return (
    <GlassPanel radius={22} padding={20} style={{ display: 'flex', flexDirection: 'column', gap: 16 }}>
      <div style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
        <h2 style={{ margin: 0, fontSize: 15, fontWeight: 700, letterSpacing: '-0.02em' }}>{title}</h2>
        {subtitle ? (
          <p style={{ margin: 0, fontSize: 12.5, color: 'rgba(232,236,247,0.5)', lineHeight: 1.4 }}>{subtitle}</p>
        ) : null}
      </div>
      {children}
    </GlassPanel>
  );
}
