import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles/launcher.css';
import { Gallery, readGalleryAddress } from './Gallery';
import { applyAccentVariables, applyUiStyle } from '../core/accent';

const address = readGalleryAddress(window.location.search);
applyUiStyle(address.style);
applyAccentVariables(address.hue, address.sat);

const container = document.getElementById('root');
if (!container) throw new Error('Root element #root not found');
createRoot(container).render(
  <StrictMode>
    <Gallery halloween={address.halloween} initialHue={address.hue} initialSat={address.sat} />
  </StrictMode>,
);
