import { builtinManifest, sharedSurface } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';
import type { PluginContext } from '../../plugins/types';
import { createWhiteboard, saveWhiteboard, WHITEBOARD_TYPE, type WhiteboardData } from '../whiteboard/commands';

export const CANVAS_VIEW = 'canvas';

function dataOf(context: PluginContext): WhiteboardData {
  return (context as unknown as { data: WhiteboardData }).data;
}

function canvas(context: PluginContext) {
  return { kind: 'react-loader' as const, loader: () => import('../whiteboard/Canvas'), context };
}

export const whiteboard: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.whiteboard',
    name: 'Whiteboard',
    description: 'Freeform whiteboards and visual workspace blocks.',
    permissions: ['data.read', 'data.write', 'workspace.ui', 'editor.extension'],
    sync: 'data',
  }),
  capability: 'whiteboard',
  commandName: 'Create whiteboard',
  viewTitle: 'Whiteboard',
  viewRender: sharedSurface,
  onCommand: (context, input) => saveWhiteboard(dataOf(context), input),
  commands: [
    {
      id: 'create-canvas',
      name: 'Create whiteboard',
      description: 'A freeform board for cards, shapes and linked notes.',
      creates: { objectType: WHITEBOARD_TYPE, label: 'Whiteboard', icon: '🖼️' },
      execute: (context, input) => createWhiteboard(dataOf(context), input),
    },
  ],
  extraViews: [{ id: CANVAS_VIEW, title: 'Canvas', render: canvas }],
  objectTabs: [
    { id: 'canvas', label: 'Board', objectTypes: [WHITEBOARD_TYPE], order: 0, viewId: CANVAS_VIEW },
    {
      id: 'board',
      label: 'Whiteboard',
      description: 'A freeform canvas — cards, shapes, sections, linked notes.',
      objectTypes: ['folder', 'project', 'space'],
      order: 60,
      viewId: CANVAS_VIEW,
      viewProps: { containerBoard: true },
    },
  ],
};
