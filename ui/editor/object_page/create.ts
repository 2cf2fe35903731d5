// Creating notes and folders from the object page and the create menu.
import { callCore } from '../../bridge/call';
import { createNote, type StoredObject } from '../../bridge/core';
import { notifyObjectEvent, notifyWorkspaceChanged } from '../../bridge/events';
import { EMPTY_LINE_DOCUMENT } from '../content_format';

// An empty untitled note; the page records it as discardable.
export function createEmptyNote(parentId: string | null): Promise<StoredObject> {
  return createNote('', '', parentId ?? undefined);
}

export async function createFolder(parentId: string | null, title = 'New folder'): Promise<StoredObject> {
  const object = await callCore<StoredObject>('create_object', {
    type: 'folder',
    title,
    content: EMPTY_LINE_DOCUMENT,
    props: '{}',
    parentId: parentId ?? undefined,
  });
  notifyWorkspaceChanged();
  notifyObjectEvent('object.created', object);
  return object;
}
