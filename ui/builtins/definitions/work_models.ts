import { builtinManifest, sharedSurface } from '../manifest';
import type { BuiltinCommand, BuiltinPluginDefinition } from '../types';
import type { PluginContext } from '../../plugins/types';
import { createWorkItem, installWorkModels, type WorkData, type WorkItemType } from '../work-models/commands';
import { retypeLegacyRecords, type RetypeData } from '../work-models/retype';

const dataOf = (context: PluginContext) => context.data as WorkData & RetypeData;

function createCommand(type: WorkItemType, name: string, description: string, label: string, icon: string): BuiltinCommand {
  return {
    id: `create-${type}`,
    name,
    description,
    creates: { objectType: type, label, icon },
    execute: (context, input) => createWorkItem(dataOf(context), type, input),
  };
}

export const workModels: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.work-models',
    name: 'Tasks, Issues and Projects',
    description: 'Core work objects and project workflows.',
    permissions: ['data.read', 'data.write', 'relations.write', 'workspace.ui'],
    sync: 'data',
    requires: ['corvane.properties'],
  }),
  capability: 'work-models',
  commandName: 'Install work models',
  viewTitle: 'Work models',
  viewRender: sharedSurface,
  settingsTitle: 'Work models settings',
  settingsRender: sharedSurface,
  onCommand: (context) => installWorkModels(dataOf(context)),
  // Installs the types, then moves legacy records over; in the background,
  // and a failure is left for the next start.
  onActivate: (context) => {
    const data = dataOf(context);
    installWorkModels(data)
      .then(() => retypeLegacyRecords(data))
      .catch(() => undefined);
  },
  commands: [
    createCommand('project', 'Create project', 'A project with its own tasks board.', 'Project', '📁'),
    createCommand('task', 'Create task', 'A task with status, priority and due date.', 'Task', '✅'),
    createCommand('issue', 'Create issue', 'An issue to track a bug or problem.', 'Issue', '🐞'),
  ],
};
