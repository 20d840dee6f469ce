import { defineConfig, loadEnv } from 'vite';
import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';

// The oldest engines the bundle must run on: the system web view of Debian 12
// (WebKitGTK 2.50) is far newer than Safari 16, so this leaves a safe margin.
export const buildTarget = ['es2022', 'safari16'];

const loopbackHosts = new Set(['127.0.0.1', 'localhost', '[::1]']);

// The back-end origin is compiled into the bundle, so a typo must stop the build
// rather than ship a launcher that cannot sign anyone in.
export function checkBackendOrigin(raw: string | undefined): string {
  const text = (raw ?? '').trim();
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new Error(`VITE_BACKEND_ORIGIN is not a URL: "${text}"`);
  }
  const secure = url.protocol === 'https:';
  const loopback = url.protocol === 'http:' && loopbackHosts.has(url.hostname);
  if (!secure && !loopback) {
    throw new Error(`VITE_BACKEND_ORIGIN must be https (plain http only on loopback): "${text}"`);
  }
  if (url.username || url.password || url.search || url.hash || url.pathname.replace(/\/+$/, '') !== '') {
    throw new Error(`VITE_BACKEND_ORIGIN must be an origin without path, query or user: "${text}"`);
  }
  return text;
}

// The widget gallery is a test page: only the test bundle carries it.
export function pageInputs(mode: string): Record<string, string> {
  const root = import.meta.dirname;
  const pages: Record<string, string> = { index: resolve(root, 'index.html') };
  if (mode === 'test') pages.gallery = resolve(root, 'gallery.html');
  return pages;
}

export default defineConfig(({ mode }) => {
  checkBackendOrigin(loadEnv(mode, process.cwd(), 'VITE_').VITE_BACKEND_ORIGIN);
  return {
    base: '/',
    plugins: [react()],
    build: {
      target: buildTarget,
      outDir: 'dist',
      emptyOutDir: true,
      // Every asset stays a file of its own: the shell embeds and serves them by name.
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
      sourcemap: false,
      reportCompressedSize: false,
      rollupOptions: { input: pageInputs(mode) },
    },
    server: { host: '127.0.0.1', port: 1420, strictPort: true },
  };
});
