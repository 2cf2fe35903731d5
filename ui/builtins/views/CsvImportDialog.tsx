// "Import CSV": choose a .csv or .tsv file, map its columns, create one
// record per row in the container.
import { useState } from 'react';

import { errorText } from '../../common/errors';
import { parseCsv, type ParsedCsv } from '../../common/work/csv';
import { typeLabel, type Translate } from '../../common/work/labels';
import type { WorkType } from '../../common/work/status';
import { Select } from '../../shell/components';
import { ErrorLine } from './parts';
import { importRows, initialMapping, normalizeHeader, SKIP_TARGET, TITLE_TARGET } from './csv_import';
import type { ViewsData } from './views_data';

const NOT_IMPORTABLE: ReadonlySet<string> = new Set(['space', 'dashboard']);

export function CsvImportDialog(props: {
  api: { data: ViewsData; ui: { notice(text: string): unknown } };
  containerId: string;
  types: readonly WorkType[];
  t: Translate;
  onClose(): void;
  onImported(): Promise<void>;
}) {
  const { t, api } = props;
  const [parsed, setParsed] = useState<ParsedCsv | null>(null);
  const [mapping, setMapping] = useState<string[]>([]);
  const [type, setType] = useState('task');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const choose = async (file: File | undefined) => {
    if (file === undefined) {
      return;
    }
    setError('');
    try {
      const next = parseCsv(await file.text());
      setParsed(next);
      setMapping(initialMapping(next.header));
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  const run = async () => {
    if (parsed === null) {
      return;
    }
    setBusy(true);
    setError('');
    try {
      const rows = importRows(parsed, mapping);
      for (const row of rows) {
        await api.data.objects.create({ type, title: row.title, props: JSON.stringify(row.props), parentId: props.containerId });
      }
      api.ui.notice(t('Imported {count} records', { count: rows.length }));
      await props.onImported();
      props.onClose();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const targets = parsed === null ? [] : [...new Set(parsed.header.map(normalizeHeader))];
  const typeChoices = props.types.map((candidate) => candidate.name).filter((name) => !NOT_IMPORTABLE.has(name));
  return (
    <section className="core-views-import" role="dialog" aria-label={t('Import CSV')}>
      <h3>{t('Import CSV')}</h3>
      {parsed === null ? (
        <label className="core-views-file">
          {t('Choose a .csv or .tsv file')}
          <input type="file" accept=".csv,.tsv,text/csv,text/tab-separated-values" aria-label={t('Choose a .csv or .tsv file')} onChange={(event) => void choose(event.target.files?.[0])} />
        </label>
      ) : (
        <>
          <p>{t('{n} rows', { n: parsed.rows.length })}</p>
          <div className="core-views-mapping">
            {parsed.header.map((header, index) => (
              <label key={index}>
                <span>{header || t('Untitled')}</span>
                <Select
                  value={mapping[index]}
                  ariaLabel={t('Map column {name}', { name: header })}
                  options={[
                    { value: TITLE_TARGET, label: t('Title') },
                    { value: SKIP_TARGET, label: t('Skip') },
                    ...targets.map((target) => ({ value: target, label: target })),
                  ]}
                  onChange={(value) => setMapping(mapping.map((current, at) => (at === index ? value : current)))}
                />
              </label>
            ))}
          </div>
          <label>
            {t('Create as')}
            <Select value={type} ariaLabel={t('Create as')} options={typeChoices.map((name) => ({ value: name, label: typeLabel(name, t) }))} onChange={setType} />
          </label>
          <div className="core-views-filter-actions">
            <button type="button" className="nb-button nb-button-primary" disabled={busy || !mapping.includes(TITLE_TARGET)} onClick={() => void run()}>
              {t('Import')}
            </button>
            <button type="button" className="nb-button" onClick={() => setParsed(null)}>
              {t('Back')}
            </button>
          </div>
        </>
      )}
      <button type="button" className="nb-button" onClick={props.onClose}>
        {t('Close')}
      </button>
      <ErrorLine error={error} />
    </section>
  );
}
