import { defineConfig } from 'vite';

// The screens of the built-in plugins without one of their own load as one
// chunk on first show. Their operations stay out: status commands use them
// without drawing anything.
const FALLBACK_SURFACE = /[\\/]builtins[\\/]fallback[\\/](?!operations\.ts$)[^\\/]+$/;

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
    rollupOptions: {
      output: {
        manualChunks: (id: string) => (FALLBACK_SURFACE.test(id) ? 'domain-plugin-ui' : undefined),
      },
    },
  },
});
