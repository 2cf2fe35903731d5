// The Import and export surface: one object and its children as a JSON
// document, and such a document read back, optionally under another parent.
import { useEffect, useState } from 'react';

import { toMarkdown } from '../../editor/content_format';
import { downloadFile } from '../../editor/export/download';
import { markdownFileName } from '../../editor/export/file_names';
import { markdownFile } from '../../editor/export/markdown_file';
import type { PluginObject } from '../../plugins/corvane-plugin-api';
import { exportObjectTree, importObjects } from './operations';
import { displayTitle } from './search_section';
import type { Operation, SurfaceApi } from './surface_frame';
import { Select } from '../../shell/components/Select';

// The most objects the two choosers offer.
const CHOICE_LIMIT = 500;

// A choice among the workspace's objects; the empty value reads `placeholder`.
function ObjectSelect(props: { api: SurfaceApi; objects: PluginObject[]; placeholder: string; label: string; value: string; onChange(id: string): void }) {
  const { api, objects, placeholder } = props;
  return (
    <Select
      ariaLabel={props.label}
      value={props.value}
      options={[{ value: '', label: placeholder }, ...objects.map((object) => ({ value: object.id, label: `${object.type}: ${displayTitle(api.i18n.t, object.title)}` }))]}
      onChange={props.onChange}
    />
  );
}

function parsePayload(text: string): unknown {
  const parsed: unknown = JSON.parse(text);
  return typeof parsed === 'object' && parsed !== null ? (parsed as { objects?: unknown }).objects : undefined;
}

export function ImportExportSection(props: { api: SurfaceApi; pluginId: string; operation: Operation; onImported?: () => void }) {
  const { api, pluginId, operation, onImported } = props;
  const t = api.i18n.t;
  const [objects, setObjects] = useState<PluginObject[]>([]);
  const [chosen, setChosen] = useState('');
  const [exported, setExported] = useState('');
  const [target, setTarget] = useState('');
  const [payload, setPayload] = useState('');
  const [generation, setGeneration] = useState(0);
  const { fail } = operation;
  useEffect(() => {
    let current = true;
    api.data.objects.query({ limit: CHOICE_LIMIT }).then(
      (found) => {
        if (current) {
          setObjects(found);
          // A choice that left the list (trashed, say) is no choice.
          const listed = (id: string) => (found.some((object) => object.id === id) ? id : '');
          setChosen(listed);
          setTarget(listed);
        }
      },
      (cause: unknown) => {
        if (current) {
          fail(cause instanceof Error ? cause.message : String(cause));
        }
      },
    );
    return () => {
      current = false;
    };
    // The list is read again after each import.
  }, [api, fail, generation]);
  const generate = () => {
    if (chosen === '') {
      operation.fail(t('Choose a note or project to export.'));
      return;
    }
    void operation.run(async () => {
      const answer = await exportObjectTree(api.data, pluginId, chosen);
      setExported(answer.content);
      return t('Export generated for the selected item and its children.');
    });
  };
  const downloadMarkdown = () => {
    if (chosen === '') {
      operation.fail(t('Choose a note or project to export.'));
      return;
    }
    void operation.run(async () => {
      const object = await api.data.objects.get(chosen);
      if (object === null || object === undefined) {
        throw new Error(`Object not found: ${chosen}`);
      }
      const name = markdownFileName(object.title);
      downloadFile(name, 'text/markdown', markdownFile(object, toMarkdown(object.content)));
      return t('Downloaded “{file}”.', { file: name });
    });
  };
  const importPayload = () =>
    operation.run(async () => {
      const answer = await importObjects(api.data, pluginId, { objects: parsePayload(payload), parentId: target });
      setGeneration((value) => value + 1);
      onImported?.();
      return t('Imported {count} records.', { count: answer.imported });
    });
  return (
    <>
      <section className="builtin-surface-section">
        <h3>{t('Export')}</h3>
        <label>
          {t('Item')}
          <ObjectSelect api={api} objects={objects} label={t('Item')} placeholder={t('Choose a note or project…')} value={chosen} onChange={setChosen} />
        </label>
        <button type="button" disabled={operation.busy} onClick={generate}>
          {t('Generate JSON export')}
        </button>
        <button type="button" disabled={operation.busy} onClick={downloadMarkdown}>
          {t('Download as Markdown (.md)')}
        </button>
        <label>
          {t('Export payload')}
          <textarea readOnly value={exported} />
        </label>
      </section>
      <section className="builtin-surface-section">
        <h3>{t('Import')}</h3>
        <label>
          {t('Re-parent under')}
          <ObjectSelect api={api} objects={objects} label={t('Re-parent under')} placeholder={t('Keep original location')} value={target} onChange={setTarget} />
        </label>
        <label>
          {t('Import payload')}
          <textarea value={payload} onChange={(event) => setPayload(event.target.value)} />
        </label>
        <button type="button" disabled={operation.busy} onClick={() => void importPayload()}>
          {t('Import JSON')}
        </button>
      </section>
    </>
  );
}
