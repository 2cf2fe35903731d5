// The shell's view of the workspace: every object (newest change first, as
// the store answers) and the types, loaded together.
import { coreDataApi, listObjects, type StoredObject } from '../bridge/core';
import { recordListReader } from '../bridge/record_list';

export const WORKSPACE_LIMIT = 5000;

// One row of `list_types`.
export interface ObjectTypeRow {
  name: string;
  schema: string;
  icon: string | null;
  color: string | null;
}

export interface Workspace {
  objects: StoredObject[];
  types: ObjectTypeRow[];
}

// Set as soon as `list_objects` answered; the sidebar benchmark measures from it.
export const OBJECTS_LISTED_MARK = 'corvane-objects-listed';

// The list is read again after every save: only the records that changed
// since the last load are parsed.
const readObjects = recordListReader<StoredObject>();

export async function loadWorkspace(): Promise<Workspace> {
  const listed = listObjects(WORKSPACE_LIMIT, readObjects).then((objects) => {
    performance.mark(OBJECTS_LISTED_MARK);
    return objects;
  });
  const [objects, types] = await Promise.all([listed, coreDataApi.types.list() as Promise<ObjectTypeRow[]>]);
  return { objects, types };
}

// `load` made to run one at a time: a call while a load runs waits for it and
// then shares one more load with every other call made meanwhile, so each
// caller gets an answer read after its call, and a burst of workspace changes
// costs two loads rather than one each.
export function oneLoadAtATime<T>(load: () => Promise<T>): () => Promise<T> {
  let running: Promise<T> | null = null;
  let queued: Promise<T> | null = null;
  const start = (): Promise<T> => {
    const current = load();
    running = current;
    const done = () => {
      if (running === current) {
        running = null;
      }
    };
    current.then(done, done);
    return current;
  };
  return () => {
    if (running === null) {
      return start();
    }
    const ignore = () => undefined;
    queued ??= running.then(ignore, ignore).then(() => {
      queued = null;
      return start();
    });
    return queued;
  };
}

// Workspace changes heard from before the first load until the shell's own
// listener is in place (a plugin may write on "app.ready" while the first
// load reads). `take` stops listening and says whether one came, so the
// shell loads once more for all of them.
export interface EarlyChanges {
  take(): boolean;
  stop(): void;
}

export function hearEarlyChanges(listen: (callback: () => void) => () => void): EarlyChanges {
  let heard = false;
  let stopListening: (() => void) | null = listen(() => {
    heard = true;
  });
  const stop = () => {
    stopListening?.();
    stopListening = null;
  };
  return {
    take() {
      stop();
      const came = heard;
      heard = false;
      return came;
    },
    stop,
  };
}
