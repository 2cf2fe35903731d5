// What the sidebar tree does to objects: move (with undo), reorder among
// siblings, move a branch to the trash (with undo), duplicate, protect from
// AI and rename. The shell hands in its lists, the open object's page, the
// busy counter and the notice line; the bridge is reached through the core
// wrappers, so tests drive everything with a fake transport.
import {
  coreDataApi,
  getObject,
  isConflict,
  restoreObject,
  trashObject,
  updateObject,
  updateObjectWithRetry,
  type StoredObject,
} from '../../bridge/core';
import type { Values } from '../../i18n';
import type { NoticeAction } from '../components/notice_center';
import { indexTree, reorderBefore, subtree, toggledProtection, withOrder } from './tree_model';

export const ITEM_CHANGED = 'This item has changed. Open it again before moving it.';
export const DESTINATION_GONE = 'The destination is in the Trash or no longer exists.';
// Saves of the protection mark that lost a race are tried again this often
// on a fresh copy before the conflict is shown.
export const PROTECT_RETRIES = 8;

// The open object's page as the tree needs it (the save cycle fits).
export interface TreePage {
  readonly current: StoredObject | null;
  // The object that was open before the current one, if any.
  readonly previous: StoredObject | null;
  // Saves a pending edit of the open object; rejects with the text to show
  // when it cannot, and then nothing may move.
  guard(): Promise<void>;
  // Clears the page; `leave` false when the object is gone already.
  close(leave?: boolean): void;
  // Shows `object`; for the open object, a fresh copy when nothing is edited.
  show(object: StoredObject): void;
  // Changes the open object's title (saved with the page's next save).
  editTitle(title: string): void;
}

export interface TreeActionDeps {
  // The shell's whole object list as it is now.
  objects(): readonly StoredObject[];
  // Changes the shell's lists in place.
  setObjects(change: (list: StoredObject[]) => StoredObject[]): void;
  // Loads the lists again without opening anything; the new list, or null
  // when loading failed (the failure is shown by the shell).
  reload(): Promise<readonly StoredObject[] | null>;
  page: TreePage;
  // Opens an object on the page (loading its latest copy).
  open(object: StoredObject): void;
  // Adds container ids to the expanded set.
  expand(ids: readonly string[]): void;
  // A move went through: the move dialog, if open, closes.
  closeMoveDialog(): void;
  busy: { run<T>(operation: () => Promise<T>): Promise<T> };
  notices: { showNotice(text: string, action?: NoticeAction): void; showError(error: unknown): void };
  t(text: string, values?: Values): string;
}

export interface TreeActions {
  move(id: string, destinationId: string | null): Promise<void>;
  reorder(draggedId: string, targetId: string): Promise<void>;
  // The object and everything below it; with `branch` false only the object
  // (the object page's own trash button).
  trash(id: string, branch?: boolean): Promise<void>;
  duplicate(id: string): Promise<void>;
  toggleProtect(id: string): Promise<void>;
  rename(id: string, title: string): Promise<void>;
}

export function createTreeActions(deps: TreeActionDeps): TreeActions {
  const { page, notices, t } = deps;

  const replace = (object: StoredObject) => deps.setObjects((list) => list.map((o) => (o.id === object.id ? object : o)));

  // The page's save runs first when the open object is among `ids`.
  const guardOpen = async (ids: readonly string[]) => {
    const open = page.current;
    if (open !== null && ids.includes(open.id)) {
      await page.guard();
    }
  };

  // Moves `id` under `destinationId` (null: top level). `expectedParent` is
  // set for an undo: the object must still sit where the move put it.
  const moveObject = async (id: string, destinationId: string | null, expectedParent?: string | null): Promise<void> => {
    const undo = expectedParent !== undefined;
    let moved: { object: StoredObject; from: string | null } | null;
    try {
      moved = await deps.busy.run(async () => {
        await guardOpen([id]);
        const object = await getObject(id);
        if (object === null || object.trashed_at !== null || (undo && object.parent_id !== expectedParent)) {
          throw new Error(t(ITEM_CHANGED));
        }
        if (object.parent_id === destinationId) {
          return null;
        }
        if (destinationId !== null) {
          const destination = await getObject(destinationId);
          if (destination === null || destination.trashed_at !== null) {
            throw new Error(t(DESTINATION_GONE));
          }
        }
        return { object: await coreDataApi.objects.move(id, destinationId ?? undefined), from: object.parent_id };
      });
    } catch (error) {
      notices.showError(error);
      return;
    }
    if (moved === null) {
      return;
    }
    const { object, from } = moved;
    replace(object);
    if (page.current?.id === object.id) {
      page.show(object);
    }
    deps.closeMoveDialog();
    if (destinationId !== null) {
      deps.expand([destinationId]);
    }
    if (undo) {
      notices.showNotice(t('Move undone.'));
      return;
    }
    notices.showNotice(t(destinationId === null ? 'Moved to top level.' : 'Moved.'), {
      label: t('Undo'),
      run: () => void moveObject(id, from, destinationId),
    });
  };

  const reorder = async (draggedId: string, targetId: string): Promise<void> => {
    const list = deps.objects();
    const dragged = list.find((o) => o.id === draggedId);
    const target = list.find((o) => o.id === targetId);
    if (dragged === undefined || target === undefined) {
      return;
    }
    const changes = reorderBefore(dragged, target, list);
    if (changes.length === 0) {
      return;
    }
    const props = new Map(changes.map((c) => [c.object.id, withOrder(c.object.props, c.order)] as const));
    deps.setObjects((current) => current.map((o) => (props.has(o.id) ? { ...o, props: props.get(o.id) as string } : o)));
    try {
      for (const { object } of changes) {
        replace(await updateObject(object.id, { props: props.get(object.id) as string }, object.updated_at));
      }
    } catch (error) {
      notices.showError(error);
      await deps.reload();
    }
  };

  const trash = async (id: string, branch = true): Promise<void> => {
    const listed = branch ? subtree(id, indexTree(deps.objects())) : [];
    const ids = listed.length > 0 ? listed.map((o) => o.id) : [id];
    const open = page.current;
    const openTrashed = open !== null && ids.includes(open.id) ? open : null;
    const before = page.previous;
    try {
      await deps.busy.run(async () => {
        await guardOpen(ids);
        for (const each of ids) {
          await trashObject(each);
        }
      });
    } catch (error) {
      notices.showError(error);
      return;
    }
    if (openTrashed !== null) {
      page.close(false);
    }
    const reloaded = await deps.reload();
    if (openTrashed !== null && reloaded !== null) {
      const alive = (wanted: string | null | undefined) =>
        wanted === null || wanted === undefined || ids.includes(wanted) ? undefined : reloaded.find((o) => o.id === wanted);
      const next = alive(before?.id) ?? alive(openTrashed.parent_id);
      if (next !== undefined) {
        deps.open(next);
      }
    }
    notices.showNotice(t('{count} items moved to the trash.', { count: ids.length }), {
      label: t('Undo'),
      run: () => void restore(ids, openTrashed),
    });
  };

  const restore = async (ids: readonly string[], reopen: StoredObject | null): Promise<void> => {
    try {
      await deps.busy.run(async () => {
        for (const each of ids) {
          await restoreObject(each);
        }
      });
    } catch (error) {
      notices.showError(error);
      return;
    }
    await deps.reload();
    if (reopen !== null) {
      deps.open(reopen);
    }
  };

  const duplicate = async (id: string): Promise<void> => {
    let copy: StoredObject;
    try {
      copy = await deps.busy.run(async () => {
        const source = (await getObject(id)) ?? deps.objects().find((o) => o.id === id);
        if (source === undefined || source === null) {
          throw new Error('not_found');
        }
        const name = source.title.trim() === '' ? t('Untitled note') : source.title;
        return coreDataApi.objects.create({
          type: source.type,
          title: t('{name} (copy)', { name }),
          content: source.content,
          props: source.props,
          parentId: source.parent_id ?? undefined,
        });
      });
    } catch (error) {
      notices.showError(error);
      return;
    }
    await deps.reload();
    deps.open(copy);
    notices.showNotice(t('Duplicated.'));
  };

  // Reads the note, flips its mark and saves against the time it read; a
  // save that lost a race starts again from a fresh copy.
  const toggleProtect = async (id: string): Promise<void> => {
    let protectedNow = false;
    try {
      for (let attempt = 0; ; attempt += 1) {
        const object = await getObject(id);
        if (object === null) {
          throw new Error('not_found');
        }
        const toggled = toggledProtection(object.props);
        try {
          replace(await updateObject(id, { props: toggled.props }, object.updated_at));
          protectedNow = toggled.protectedNow;
          break;
        } catch (error) {
          if (!isConflict(error) || attempt >= PROTECT_RETRIES) {
            throw error;
          }
        }
      }
    } catch (error) {
      notices.showError(error);
      return;
    }
    await deps.reload();
    notices.showNotice(t(protectedNow ? 'Protected from AI.' : 'No longer protected from AI.'));
  };

  const rename = async (id: string, title: string): Promise<void> => {
    const wanted = title.trim();
    const object = deps.objects().find((o) => o.id === id);
    if (wanted === '' || object === undefined || wanted === object.title) {
      return;
    }
    if (page.current?.id === id) {
      page.editTitle(wanted);
      return;
    }
    try {
      replace((await updateObjectWithRetry(id, { title: wanted }, object.updated_at)).object);
    } catch (error) {
      notices.showError(error);
    }
  };

  return { move: (id, destinationId) => moveObject(id, destinationId), reorder, trash, duplicate, toggleProtect, rename };
}
