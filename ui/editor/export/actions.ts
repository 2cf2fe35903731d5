// Export, print and import of objects as the shell offers them: from the
// object page's "Download", the row menu's "Export and print", the object
// menu event and the sidebar's "Import Markdown". The shell hands in its
// lists, the open page and its notice line; files go out through the page's
// download and come in from file inputs.
import type { StoredObject } from '../../bridge/core';
import { parseTypeSchema, type TypeSchema } from '../../common/type_schema';
import type { Values } from '../../i18n';
import { toLineDocument, toMarkdown } from '../content_format';
import {
  collectTree,
  exportFileText,
  importEntries,
  NO_OBJECTS,
  NOT_JSON,
  readExportFile,
  UNKNOWN_FORMAT,
  type ChildrenOf,
  type NewObject,
} from './export_file';
import { exportFileName, markdownFileName } from './file_names';
import { importedProps, markdownFile, readMarkdownFile } from './markdown_file';

export interface TypeRow {
  name: string;
  schema: string;
}

// The open object's page as export needs it (the save cycle fits).
export interface ExportPage {
  readonly id: string | null;
  readonly title: string;
  readonly markdown: string;
  // Saves a pending edit; settles either way.
  flush(): Promise<void>;
}

export interface ExportDeps {
  page: ExportPage;
  // The latest stored copy of an object, or null when it is gone.
  get(id: string): Promise<StoredObject | null>;
  childrenOf: ChildrenOf;
  listTypes(): Promise<readonly TypeRow[]>;
  create(fields: NewObject | Omit<NewObject, 'parentId'>): Promise<StoredObject>;
  // Saves new content over a just-created object.
  update(id: string, content: string, expectedUpdatedAt: number): Promise<StoredObject>;
  download(name: string, mime: string, text: string): void;
  print(title: string, markdown: string): Promise<void>;
  // A new object: first in the lists, then opened.
  created(object: StoredObject): void;
  // The lists are read again.
  reload(): Promise<void>;
  busy: { run<T>(operation: () => Promise<T>): Promise<T> };
  notices: { showNotice(text: string): void; showError(error: unknown): void };
  t(text: string, values?: Values): string;
}

export interface ExportActions {
  downloadMarkdown(object: StoredObject): Promise<void>;
  print(object: StoredObject): Promise<void>;
  exportJson(object: StoredObject): Promise<void>;
  importMarkdown(file: File): Promise<void>;
  importHere(container: StoredObject, file: File): Promise<void>;
}

const READING_ERRORS: ReadonlySet<string> = new Set([NOT_JSON, UNKNOWN_FORMAT, NO_OBJECTS]);

interface NoteText {
  object: StoredObject;
  title: string;
  markdown: string;
}

export function createExportActions(deps: ExportDeps): ExportActions {
  const { page, notices, t } = deps;

  // The open object exports what its page shows, saved first; any other
  // object its latest stored copy.
  const textOf = async (object: StoredObject): Promise<NoteText> => {
    if (page.id === object.id) {
      await page.flush();
      const stored = (await deps.get(object.id).catch(() => null)) ?? object;
      return { object: stored, title: page.title.trim(), markdown: page.markdown };
    }
    const stored = (await deps.get(object.id)) ?? object;
    return { object: stored, title: stored.title, markdown: toMarkdown(stored.content) };
  };

  const guarded = async (work: () => Promise<void>) => {
    try {
      await work();
    } catch (error) {
      // The reading errors are this page's own texts, shown in its language.
      const own = error instanceof Error && READING_ERRORS.has(error.message);
      notices.showError(own ? t(error.message) : error);
    }
  };

  return {
    downloadMarkdown: (object) =>
      guarded(async () => {
        const note = await textOf(object);
        const name = markdownFileName(note.title);
        deps.download(name, 'text/markdown', markdownFile({ ...note.object, title: note.title }, note.markdown));
        notices.showNotice(t('Downloaded “{file}”.', { file: name }));
      }),

    print: (object) =>
      guarded(async () => {
        const note = await textOf(object);
        const title = note.title === '' ? t('Untitled') : note.title;
        notices.showNotice(t('Opening the print dialog for “{title}” — choose “Save as PDF”.', { title }));
        await deps.print(title, note.markdown);
      }),

    exportJson: (object) =>
      guarded(async () => {
        if (page.id === object.id) {
          await page.flush();
        }
        const root = (await deps.get(object.id)) ?? object;
        const objects = await collectTree(root, deps.childrenOf);
        const name = exportFileName(root.title);
        deps.download(name, 'application/json', exportFileText(objects));
        notices.showNotice(t('Exported {count} objects to “{file}”.', { count: objects.length, file: name }));
      }),

    importMarkdown: (file) =>
      guarded(() =>
        deps.busy.run(async () => {
          const read = readMarkdownFile(await file.text(), file.name);
          let schema: TypeSchema | null = null;
          if (read.type !== 'note') {
            const row = (await deps.listTypes()).find((type) => type.name === read.type);
            schema = row === undefined ? null : parseTypeSchema(row.schema);
          }
          const created = await deps.create({
            type: read.type,
            title: read.title,
            content: toLineDocument(''),
            props: JSON.stringify(importedProps(read, schema)),
          });
          const filled = await deps.update(created.id, toLineDocument(read.body), created.updated_at);
          deps.created(filled);
          notices.showNotice(t('Imported “{title}”.', { title: filled.title }));
        }),
      ),

    importHere: (container, file) =>
      guarded(async () => {
        let count: number;
        try {
          count = await deps.busy.run(async () => importEntries(readExportFile(await file.text()), container.id, deps.create));
        } finally {
          // Whatever was created before a failure shows too.
          await deps.reload();
        }
        notices.showNotice(t('Imported {count} objects.', { count }));
      }),
  };
}
