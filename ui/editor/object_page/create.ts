// Creating notes and containers from the object page and the create menu.
import { callCore } from '../../bridge/call';
import { createNote, type StoredObject } from '../../bridge/core';
import { notifyObjectEvent, notifyWorkspaceChanged } from '../../bridge/events';
import type { ExtensionSnapshot } from '../../plugins/types';
import { creatingCommands, DIALOG_KINDS, runCreate, type CommandMenuDeps } from '../../shell/plugins/commands';
import { readText } from '../../shell/plugins/plugin_values';
import { EMPTY_LINE_DOCUMENT } from '../content_format';
import { containerProps, type ContainerKind } from './container_dialog';

// An empty untitled note; the page records it as discardable.
export function createEmptyNote(parentId: string | null): Promise<StoredObject> {
  return createNote('', '', parentId ?? undefined);
}

// A folder, workspace or project with the modules it starts with (none
// chosen: every tab shows).
export async function createContainer(kind: ContainerKind, parentId: string | null, title: string, modules: readonly string[] = []): Promise<StoredObject> {
  const object = await callCore<StoredObject>('create_object', {
    type: kind,
    title,
    content: EMPTY_LINE_DOCUMENT,
    props: containerProps(modules),
    parentId: parentId ?? undefined,
  });
  notifyWorkspaceChanged();
  notifyObjectEvent('object.created', object);
  return object;
}

export function createFolder(parentId: string | null, title = 'New folder'): Promise<StoredObject> {
  return createContainer('folder', parentId, title);
}

// A plugin's "+" menu row. Kinds the "New {kind}" dialog makes ask for
// modules and a name first and pass them on.
export interface CreatorRow {
  key: string;
  label: string;
  description: string;
  objectType: string;
  icon: string;
  dialogKind: ContainerKind | null;
  run(choice?: { modules: string[]; name: string | null }): void;
}

export function creatorRows(snapshot: readonly ExtensionSnapshot[], parentId: string | null, deps: CommandMenuDeps): CreatorRow[] {
  return creatingCommands(snapshot).map((item) => {
    const dialogKind = DIALOG_KINDS.has(item.objectType) ? (item.objectType as ContainerKind) : null;
    const creates = item.command.creates as Record<string, unknown>;
    const description = readText(item.command, 'description', '');
    return {
      key: `${item.pluginId}:${item.id}`,
      label: deps.text(item.pluginId, item.label),
      description: description === '' ? '' : deps.text(item.pluginId, description),
      objectType: item.objectType,
      icon: readText(creates, 'icon', ''),
      dialogKind,
      run: (choice) => {
        const input: Record<string, unknown> = { parentId };
        if (choice !== undefined) {
          input.modules = choice.modules;
          if (choice.name !== null) {
            input.title = choice.name;
          }
        }
        void runCreate(item, input).then(
          (id) => {
            notifyWorkspaceChanged();
            deps.open(id);
          },
          (error: unknown) => deps.fail(error),
        );
      },
    };
  });
}
