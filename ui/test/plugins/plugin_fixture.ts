// Plugin objects for the host tests.
import { coreDataApi } from '../../bridge/data_api';
import { ExtensionHost } from '../../plugins/host';
import type { CorvanePlugin, PluginContext, PluginRuntimeError } from '../../plugins/types';

export type Context = PluginContext & Record<string, any>;

export function plugin(
  id: string,
  onload: (context: Context) => void | Promise<void> = () => undefined,
  extra: Record<string, unknown> = {},
  onunload?: () => void | Promise<void>,
): CorvanePlugin {
  return {
    manifest: { id, name: id.toUpperCase(), version: '1.0.0', apiVersion: '1.29', ...extra },
    onload: onload as CorvanePlugin['onload'],
    onunload,
  };
}

// A host outside the shell, with its runtime errors collected.
export function testHost(): { host: ExtensionHost; errors: PluginRuntimeError[] } {
  const host = new ExtensionHost(coreDataApi, { inShell: false, storage: null, document: null });
  const errors: PluginRuntimeError[] = [];
  host.onError((error) => errors.push(error));
  return { host, errors };
}

export const command = (id: string, execute: () => unknown = () => undefined) => ({ id, name: `Run ${id}`, execute });
