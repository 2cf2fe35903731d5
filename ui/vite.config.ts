import { defineConfig } from 'vite';

// The screens of the built-in plugins without one of their own load on first
// show as one chunk named "domain-plugin-ui". Only the file is named: capturing
// modules into a manual chunk would pull shared code (React) in with them.
const SHARED_SURFACE_NAME = 'domain-plugin-ui';
const SHARED_SURFACE_ENTRY = /[\\/]builtins[\\/]fallback[\\/]shared_surface\.tsx$/;
const SHARED_SURFACE_STYLE = 'shared_surface.css';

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
        chunkFileNames: (chunk) =>
          SHARED_SURFACE_ENTRY.test(chunk.facadeModuleId ?? '') ? `assets/${SHARED_SURFACE_NAME}-[hash].js` : 'assets/[name]-[hash].js',
        assetFileNames: (asset) =>
          asset.names.includes(SHARED_SURFACE_STYLE) ? `assets/${SHARED_SURFACE_NAME}-[hash][extname]` : 'assets/[name]-[hash][extname]',
      },
    },
  },
});
