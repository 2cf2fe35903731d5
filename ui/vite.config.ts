import { defineConfig } from 'vite';

// The screens of the built-in plugins without one of their own load on first
// show as one chunk named "domain-plugin-ui". Only the file is named: capturing
// modules into a manual chunk would pull shared code (React) in with them.
const SHARED_SURFACE_NAME = 'domain-plugin-ui';
const SHARED_SURFACE_ENTRY = /[\\/]builtins[\\/]fallback[\\/]shared_surface\.tsx$/;
const SHARED_SURFACE_STYLE = 'shared_surface.css';
// The automations page loads on its first show as "automations-ui".
const AUTOMATIONS_NAME = 'automations-ui';
const AUTOMATIONS_ENTRY = /[\\/]builtins[\\/]automations[\\/]editor[\\/]AutomationsPage\.tsx$/;
const AUTOMATIONS_STYLES = ['automations.css', 'AutomationsPage.css'];
// The typewriter's manuscript tabs load on their first show as "typewriter-ui".
const TYPEWRITER_NAME = 'typewriter-ui';
const TYPEWRITER_ENTRY = /[\\/]builtins[\\/]typewriter[\\/]TypewriterSurface\.tsx$/;
const TYPEWRITER_STYLE = 'typewriter.css';

function chunkName(moduleId: string | null): string {
  if (SHARED_SURFACE_ENTRY.test(moduleId ?? '')) {
    return SHARED_SURFACE_NAME;
  }
  if (TYPEWRITER_ENTRY.test(moduleId ?? '')) {
    return TYPEWRITER_NAME;
  }
  return AUTOMATIONS_ENTRY.test(moduleId ?? '') ? AUTOMATIONS_NAME : '[name]';
}

function assetName(names: readonly string[]): string {
  if (names.includes(SHARED_SURFACE_STYLE)) {
    return SHARED_SURFACE_NAME;
  }
  if (names.includes(TYPEWRITER_STYLE)) {
    return TYPEWRITER_NAME;
  }
  return names.some((name) => AUTOMATIONS_STYLES.includes(name)) ? AUTOMATIONS_NAME : '[name]';
}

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
        chunkFileNames: (chunk) => `assets/${chunkName(chunk.facadeModuleId)}-[hash].js`,
        assetFileNames: (asset) => `assets/${assetName(asset.names)}-[hash][extname]`,
      },
    },
  },
});
