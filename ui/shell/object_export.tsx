// The shell's side of export, print and import: the actions bound to the
// shell's lists and open page, the two file inputs that bring files in, and
// the object menu that plugin views open with `corvane:object-menu`.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { coreDataApi, getObject, updateObject, type StoredObject } from '../bridge/core';
import { createExportActions, type ExportActions } from '../editor/export/actions';
import { CHILDREN_LIMIT } from '../editor/export/export_file';
import { downloadFile } from '../editor/export/download';
import { printNote } from '../editor/export/print';
import type { PageStore } from '../editor/object_page/page_store';
import { t as translateNow } from '../i18n';
import { busy } from './busy';
import { notices } from './components';
import { knownMediaDirectory } from './NotesSection';
import { ObjectMenu, OBJECT_MENU_EVENT, objectMenuRequest } from './tree/ObjectMenu';
import type { ExportMenuActions } from './tree/SidebarTree';

export interface ObjectExportDeps {
  store: PageStore;
  // The shell's list as it is now.
  objects(): readonly StoredObject[];
  // A new object goes first into the lists and opens.
  created(object: StoredObject): void;
  reload(): Promise<void>;
}

export interface ObjectExport {
  actions: ExportActions;
  menuActions: ExportMenuActions;
  // Asks for a Markdown file to import.
  chooseMarkdown(): void;
  // The file inputs and, while open, the object menu.
  elements: ReactNode;
}

export function useObjectExport(deps: ObjectExportDeps): ObjectExport {
  const { store } = deps;
  const latest = useRef(deps);
  latest.current = deps;
  const markdownInput = useRef<HTMLInputElement>(null);
  const jsonInput = useRef<HTMLInputElement>(null);
  const importTarget = useRef<StoredObject | null>(null);
  const [menu, setMenu] = useState<{ object: StoredObject; x: number; y: number } | null>(null);

  const actions = useMemo(
    () =>
      createExportActions({
        page: {
          get id() {
            return store.cycle.id;
          },
          get title() {
            return store.cycle.title;
          },
          get markdown() {
            return store.cycle.markdown;
          },
          flush: () => store.cycle.flush(),
        },
        get: getObject,
        childrenOf: (parentId) => coreDataApi.objects.query({ parentId, limit: CHILDREN_LIMIT }),
        listTypes: () => coreDataApi.types.list() as Promise<{ name: string; schema: string }[]>,
        create: (fields) => coreDataApi.objects.create(fields),
        update: (id, content, expectedUpdatedAt) => updateObject(id, { content }, expectedUpdatedAt),
        download: downloadFile,
        print: (title, markdown) => printNote(title, markdown, knownMediaDirectory()),
        created: (object) => latest.current.created(object),
        reload: () => latest.current.reload(),
        busy,
        notices,
        t: translateNow,
      }),
    [store],
  );

  const menuActions = useMemo<ExportMenuActions>(
    () => ({
      downloadMarkdown: (object) => void actions.downloadMarkdown(object),
      exportJson: (object) => void actions.exportJson(object),
      print: (object) => void actions.print(object),
      importHere: (container) => {
        importTarget.current = container;
        jsonInput.current?.click();
      },
    }),
    [actions],
  );

  useEffect(() => {
    const open = (event: Event) => {
      const request = objectMenuRequest((event as CustomEvent<unknown>).detail);
      const object = request === null ? undefined : latest.current.objects().find((o) => o.id === request.id);
      if (request !== null && object !== undefined) {
        setMenu({ object, x: request.x, y: request.y });
      }
    };
    window.addEventListener(OBJECT_MENU_EVENT, open);
    return () => window.removeEventListener(OBJECT_MENU_EVENT, open);
  }, []);

  // Each input forgets its file, so that the same file can be chosen again.
  const taken = (input: HTMLInputElement): File | null => {
    const file = input.files?.[0] ?? null;
    input.value = '';
    return file;
  };

  const chooseMarkdown = useCallback(() => markdownInput.current?.click(), []);

  const elements = (
    <>
      <input
        ref={markdownInput}
        type="file"
        hidden
        className="core-import-markdown-input"
        accept=".md,.markdown,text/markdown"
        onChange={(event) => {
          const file = taken(event.currentTarget);
          if (file !== null) {
            void actions.importMarkdown(file);
          }
        }}
      />
      <input
        ref={jsonInput}
        type="file"
        hidden
        className="core-import-json-input"
        accept=".json,application/json"
        onChange={(event) => {
          const file = taken(event.currentTarget);
          const target = importTarget.current;
          if (file !== null && target !== null) {
            void actions.importHere(target, file);
          }
        }}
      />
      {menu !== null && <ObjectMenu object={menu.object} x={menu.x} y={menu.y} actions={menuActions} onClose={() => setMenu(null)} />}
    </>
  );
  return { actions, menuActions, chooseMarkdown, elements };
}
