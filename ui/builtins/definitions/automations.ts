import { builtinManifest } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';
import type { PluginContext } from '../../plugins/types';
import { manageAutomations } from '../automations/engine/command';
import type { AutomationData } from '../automations/engine/ports';
import { activateAutomations } from '../automations/runtime';

const editor = (context: PluginContext) => ({ kind: 'react-loader' as const, loader: () => import('../automations/editor/AutomationsPage'), context });

export const automations: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.automations',
    name: 'Automations',
    description: 'Rules, triggers, conditions and safe automation execution.',
    // relations.write: the "link to another item" action creates relations.
    permissions: ['data.read', 'data.write', 'relations.write', 'workspace.ui', 'notifications'],
    sync: 'data',
  }),
  capability: 'automations',
  commandName: 'Manage automations',
  viewTitle: 'Automations',
  viewRender: editor,
  onCommand: (context, input) => manageAutomations(context.data as unknown as AutomationData, input),
  onActivate: (context) => activateAutomations(context),
  objectTabs: [
    {
      id: 'automations',
      label: 'Automations',
      description: 'Rules that react to record changes — set a field, notify, roll up status.',
      objectTypes: ['project', 'folder', 'space'],
      defaultFor: ['project'],
      order: 6,
      viewId: 'surface',
    },
  ],
};
