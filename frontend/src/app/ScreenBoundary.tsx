import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react';
import { Button } from '../ui/Button';
import { GlassPanel } from '../ui/GlassPanel';

export const screenFailedText = 'Этот раздел не удалось показать.';
export const screenRetryText = 'Показать снова';

/**
 * The error's name, message and stack. The window's engine writes stacks
 * without the message ("render@zl://…"), other engines begin with it.
 */
export function errorReport(error: unknown): string {
  if (!(error instanceof Error)) return String(error);
  const head = String(error);
  const stack = error.stack ?? '';
  if (stack === '') return head;
  return stack.startsWith(head) ? stack : `${head}\n${stack}`;
}

// React writes every error a boundary catches to the console itself, the error
// alone as its one argument, just before componentDidCatch. The window copies
// the console to the launcher's log, where the boundary's own line (screen,
// message, stack) would then be the second record of one failure. Errors caught
// and not yet reported are held here so React's copy can be left out.
const caughtUnreported = new Set<unknown>();

/** Leaves React's own console copy of an error a screen boundary caught out of `target`'s errors. */
export function reportScreenFailuresOnce(target: Pick<Console, 'error'> = console): void {
  const write = target.error;
  target.error = function (this: unknown, ...args: unknown[]) {
    if (args.length === 1 && caughtUnreported.has(args[0])) return;
    write.apply(this, args);
  };
}

interface ScreenBoundaryProps {
  screen: string;
  children: ReactNode;
}

interface ScreenBoundaryState {
  failed: boolean;
  // Bumped by "show again", so the screen mounts afresh rather than reusing its broken tree.
  attempt: number;
}

/**
 * Holds one screen: when it throws while drawing, a small card takes its place
 * and the rest of the window (title bar, rail, toasts, other screens) goes on.
 */
export class ScreenBoundary extends Component<ScreenBoundaryProps, ScreenBoundaryState> {
  override state: ScreenBoundaryState = { failed: false, attempt: 0 };

  static getDerivedStateFromError(error: unknown): Partial<ScreenBoundaryState> {
    caughtUnreported.add(error);
    return { failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    caughtUnreported.delete(error);
    // Once per failure, on the console, which the window copies to the launcher's log.
    console.error(`screen "${this.props.screen}" failed to draw: ${errorReport(error)}${info.componentStack ?? ''}`);
  }

  private readonly retry = () => {
    this.setState((s) => ({ failed: false, attempt: s.attempt + 1 }));
  };

  override render(): ReactNode {
    if (!this.state.failed) return <Fragment key={this.state.attempt}>{this.props.children}</Fragment>;
    return (
      <div className="screen-failed" data-screen-failed={this.props.screen} role="alert">
        <GlassPanel
          radius={20}
          padding="22px 26px"
          style={{ display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 14, maxWidth: 380 }}
        >
          <div style={{ fontSize: 14, fontWeight: 650, textAlign: 'center' }}>{screenFailedText}</div>
          <Button variant="subtle" size="sm" onClick={this.retry}>
            {screenRetryText}
          </Button>
        </GlassPanel>
      </div>
    );
  }
}
