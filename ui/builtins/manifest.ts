// The manifest every built-in shares: version "0.1.0", entry "index.ts",
// API "0.1"; each definition gives the rest.
import type { PluginManifest } from '../plugins/manifest';
import type { PluginContext } from '../plugins/types';
import type { RenderDescriptor } from './types';

export const BUILTIN_VERSION = '0.1.0';
export const BUILTIN_API_VERSION = '0.1';
export const BUILTIN_ENTRY = 'index.ts';

export function builtinManifest(
  fields: Pick<PluginManifest, 'id' | 'name' | 'description' | 'permissions'> & Partial<Pick<PluginManifest, 'sync' | 'version' | 'apiVersion' | 'guide'>> & { requires?: string[] },
): PluginManifest {
  const { requires, ...rest } = fields;
  const manifest: PluginManifest = { version: BUILTIN_VERSION, apiVersion: BUILTIN_API_VERSION, entry: BUILTIN_ENTRY, ...rest };
  if (requires !== undefined && requires.length > 0) {
    manifest.dependencies = Object.fromEntries(requires.map((id) => [id, BUILTIN_VERSION]));
  }
  return manifest;
}

// The descriptor of a built-in drawn by the shared fallback surface chunk.
export function sharedSurface(context: PluginContext): RenderDescriptor {
  return { kind: 'react-loader', loader: () => import('./fallback/shared_surface'), context };
}
