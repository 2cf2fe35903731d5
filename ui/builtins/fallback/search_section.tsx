// The Search surface: a text field and a list of matching records. The list
// draws only the rows in view, so thousands of results cost one screenful.
import { useState } from 'react';

import type { PluginObject } from '../../plugins/corvane-plugin-api';
import { visibleSlice } from '../../shell/tree/viewport';
import { plainSearch } from './operations';
import type { Operation, SurfaceApi } from './surface_frame';

export const RESULT_ROW_HEIGHT = 44;
// Set when a search's answer is in hand and about to be listed.
export const LISTED_MARK = 'corvane-builtin-search-listed';
const RESULT_LIST_HEIGHT = 440;

export function displayTitle(t: SurfaceApi['i18n']['t'], title: string): string {
  return title === '' ? t('Untitled') : title;
}

function ResultList(props: { api: SurfaceApi; results: PluginObject[] }) {
  const { api, results } = props;
  const t = api.i18n.t;
  const [scrollTop, setScrollTop] = useState(0);
  const { start, end } = visibleSlice(scrollTop, RESULT_LIST_HEIGHT, RESULT_ROW_HEIGHT, results.length);
  const rows = results.slice(start, end);
  return (
    <div
      className="builtin-surface-results"
      data-testid="search-results"
      style={{ maxHeight: RESULT_LIST_HEIGHT }}
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
    >
      <ul style={{ height: results.length * RESULT_ROW_HEIGHT }}>
        {rows.map((object, offset) => (
          <li key={object.id} style={{ top: (start + offset) * RESULT_ROW_HEIGHT, height: RESULT_ROW_HEIGHT }}>
            <button type="button" onClick={() => void api.ui.openObject(object.id)}>
              <span className="builtin-surface-result-title">{displayTitle(t, object.title)}</span>
              <span className="builtin-surface-result-type">{object.type}</span>
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function SearchSection(props: { api: SurfaceApi; pluginId: string; operation: Operation }) {
  const { api, pluginId, operation } = props;
  const t = api.i18n.t;
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<PluginObject[] | null>(null);
  const search = () =>
    operation.run(async () => {
      const answer = await plainSearch(api.data, pluginId, query);
      performance.mark(LISTED_MARK);
      setResults(answer.results);
      return undefined;
    });
  return (
    <section className="builtin-surface-section">
      <div className="builtin-surface-row">
        <input
          type="search"
          aria-label={t('Search')}
          value={query}
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              void search();
            }
          }}
        />
        <button type="button" disabled={operation.busy} onClick={() => void search()}>
          {t('Search')}
        </button>
      </div>
      {results === null ? (
        <p className="builtin-surface-empty">{t('Run a search to inspect workspace records.')}</p>
      ) : (
        <>
          <h3>{t('Results · {count}', { count: results.length })}</h3>
          <ResultList api={api} results={results} />
        </>
      )}
    </section>
  );
}
