import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles/launcher.css';
import { Gallery, readGalleryAddress } from './Gallery';
import { applyGalleryAccent } from './galleryAccent';

const address = readGalleryAddress(window.location.search);
document.documentElement.setAttribute('data-style', address.style);
applyGalleryAccent(address.hue, address.sat);

const container = document.getElementById('root');
if (!container) throw new Error('Root element #root not found');
createRoot(container).render(
  <StrictMode>
    <Gallery halloween={address.halloween} initialHue={address.hue} initialSat={address.sat} />
  </StrictMode>,
);
