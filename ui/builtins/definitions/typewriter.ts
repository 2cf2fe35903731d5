import { builtinManifest } from '../manifest';
import type { BuiltinObjectTab, BuiltinPluginDefinition } from '../types';
import type { PluginContext } from '../../plugins/types';
import type { PluginContext as ApiContext } from '../../plugins/corvane-plugin-api';
import { newManuscript, setUpTypewriter, type CommandData } from '../typewriter/commands';
import { installTypes, MANUSCRIPT_TYPE, PROSE_PROFILE, PROSE_TYPES } from '../typewriter/model';
import { prepareSurface } from '../typewriter/prepared';
import { checkStreaks, STREAK_CHECK_INTERVAL_MS, systemClock } from '../typewriter/progress';

const dataOf = (context: PluginContext) => context.data as unknown as CommandData;
const apiOf = (context: PluginContext) => context as unknown as ApiContext;

function surface(context: PluginContext) {
  return { kind: 'react-loader' as const, loader: () => import('../typewriter/TypewriterSurface'), context, prepare: () => prepareSurface(apiOf(context)) };
}

const tab = (id: string, label: string, order: number): BuiltinObjectTab => ({
  id,
  label,
  objectTypes: [MANUSCRIPT_TYPE],
  order,
  viewId: 'surface',
  viewProps: { tab: id },
});

// Registers the prose profile, installs the types (a failure is left for
// the next start) and runs the streak check now and every 15 minutes.
function activate(context: PluginContext): () => void {
  const api = apiOf(context);
  const profile = api.editor.registerProseProfile({ types: [...PROSE_TYPES] }, PROSE_PROFILE);
  installTypes(dataOf(context)).catch(() => undefined);
  const check = () => checkStreaks(api, systemClock).then(() => undefined);
  void check().catch(() => undefined);
  const timer = api.scheduler.every(STREAK_CHECK_INTERVAL_MS, check);
  return () => {
    timer.dispose();
    profile.dispose();
  };
}

export const typewriter: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.typewriter',
    name: 'Typewriter',
    description: 'Write stories and books — a manuscript outline, a codex of characters and places, and a prose editing mode.',
    permissions: ['data.read', 'data.write', 'relations.write', 'workspace.ui', 'editor.extension', 'notifications'],
    sync: 'data',
  }),
  capability: 'typewriter',
  commandName: 'Set up Typewriter',
  viewTitle: 'Typewriter',
  viewRender: surface,
  onCommand: (context) => setUpTypewriter(dataOf(context)),
  onActivate: activate,
  commands: [
    {
      id: 'new-manuscript',
      name: 'New manuscript',
      description: 'Start a new long-form manuscript',
      creates: { objectType: MANUSCRIPT_TYPE, label: 'Manuscript', icon: 'book-text' },
      execute: (context, input) => newManuscript(dataOf(context), input),
    },
  ],
  objectTabs: [tab('manuscript', 'Manuscript', 0), tab('codex', 'Codex', 1), tab('progress', 'Progress', 2), tab('board', 'Board', 3)],
};
