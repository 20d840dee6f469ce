import { appWindow } from '../platform/shell';
import { Icon } from '../ui/Icon';
import { Logo } from '../ui/Logo';

// The window has no system decorations: this bar moves, minimises and closes it.
// The shell drags the window from elements that carry its drag-region marker.
export function TitleBar() {
  return (
    <header className="titlebar" data-zl-drag-region="">
      <div className="titlebar__brand" data-zl-drag-region="">
        <Logo size={24} />
      </div>
      <div className="titlebar__actions">
        <button
          type="button"
          className="titlebar__btn"
          aria-label="Minimize window"
          onClick={() => void appWindow.minimize().catch(() => undefined)}
        >
          <Icon name="minimize" size={16} />
        </button>
        <button
          type="button"
          className="titlebar__btn titlebar__btn--close"
          aria-label="Close window"
          onClick={() => void appWindow.close().catch(() => undefined)}
        >
          <Icon name="close" size={16} />
        </button>
      </div>
    </header>
  );
}
