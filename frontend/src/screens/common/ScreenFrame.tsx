import type { CSSProperties, ReactNode } from 'react';

export interface ScreenFrameProps {
  title: string;
  /** Controls after the title (tabs, badges). */
  beside?: ReactNode;
  /** Controls at the right end of the header. */
  actions?: ReactNode;
  children: ReactNode;
  /** Gap between the blocks of the scrolling column. */
  gap?: number;
  bodyStyle?: CSSProperties;
}

/** A screen's header row and its scrolling body. */
export function ScreenFrame({ title, beside, actions, children, gap = 16, bodyStyle }: ScreenFrameProps) {
  return (
    <div className="community-screen">
      <header className="community-screen__head">
        <h1 className="community-screen__title">{title}</h1>
        {beside}
        <div style={{ flex: 1 }} />
        {actions}
      </header>
      <div className="community-screen__body" style={{ gap, ...bodyStyle }}>
        {children}
      </div>
    </div>
  );
}

export const dimText: CSSProperties = { color: 'rgba(232,236,247,0.55)' };
export const sectionHeading: CSSProperties = { margin: 0, fontSize: 15, fontWeight: 700, color: '#f5f7ff' };
export const noteText: CSSProperties = { margin: 0, fontSize: 13, lineHeight: 1.5, color: 'rgba(232,236,247,0.62)' };

/** The message of an error object when it has one, else the fallback. */
export function errorMessage(error: unknown, fallback: string): string {
  return error instanceof Error && error.message !== '' ? error.message : fallback;
}
