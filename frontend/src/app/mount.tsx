import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles/launcher.css';
// The section screens' styles load with the page: a stylesheet that arrived with
// the first section opened held its entrance back, and it showed at full opacity.
import '../styles/community.css';
import { useLauncherStore } from '../store';
import { AppRoot } from './AppRoot';
import { reportScreenFailuresOnce } from './ScreenBoundary';

/** Renders the launcher into the page's #root and starts the start-up without waiting. */
export function mount(doc: Document = document): void {
  const container = doc.getElementById('root');
  if (!container) throw new Error('Root element #root not found');
  reportScreenFailuresOnce();
  createRoot(container).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
  void useLauncherStore.getState().boot();
}

