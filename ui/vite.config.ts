import { defineConfig } from 'vite';

// The build output is embedded into the executable by scripts/embed and served
// from corvane://app/, so every reference is absolute from the origin's root.
export default defineConfig({
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // WebKitGTK 2.50 runs modern modules; no legacy transforms needed.
    target: 'es2022',
    // One small page: keep the module preload polyfill out of the entry.
    modulePreload: { polyfill: false },
  },
});
