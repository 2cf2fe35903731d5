// The typewriter's one surface: the four manuscript tabs. On a manuscript's
// page the tab comes from the view option and the manuscript is the page's
// object; as the plugin's own view it shows a manuscript picker and the tab
// row. Each tab is drawn by the component TAB_VIEWS maps it to.
import { useCallback, useEffect, useState, type ComponentType } from 'react';

import { errorText } from '../../common/errors';
import type { PluginContext, PluginObject } from '../../plugins/corvane-plugin-api';
import { usePreferencesRedraw } from '../fallback/surface_frame';
import BoardTab from './board/BoardTab';
import CodexTab from './codex/CodexTab';
import { ManuscriptTab } from './ManuscriptTab';
import { installTypes, TYPEWRITER_ID, UNTITLED_MANUSCRIPT } from './model';
import { LAST_MANUSCRIPT_KEY, lastShown, listManuscripts, takeList } from './prepared';
import { ProgressTab } from './ProgressTab';
import './typewriter.css';
import { Select } from '../../shell/components/Select';

export type TabId = 'manuscript' | 'codex' | 'progress' | 'board';

export interface TabProps {
  context: PluginContext;
  manuscriptId: string;
}

export const TAB_VIEWS: Record<TabId, ComponentType<TabProps>> = {
  manuscript: ManuscriptTab,
  codex: CodexTab,
  progress: ProgressTab,
  board: BoardTab,
};

export const TABS: readonly { id: TabId; label: string }[] = [
  { id: 'manuscript', label: 'Manuscript' },
  { id: 'codex', label: 'Codex' },
  { id: 'progress', label: 'Progress' },
  { id: 'board', label: 'Board' },
];

function tabOf(value: unknown): TabId | null {
  return TABS.some((tab) => tab.id === value) ? (value as TabId) : null;
}

// The types are installed once per page, on the surface's first show.
let installing: Promise<unknown> | null = null;
function installOnce(api: PluginContext): void {
  installing ??= installTypes(api.data).catch(() => undefined);
}

// The manuscript shown: the current choice, else the last one shown when it
// still exists, else the first; the choice is stored back.
export function chooseManuscript(list: readonly PluginObject[], current: string | null, last: unknown): string | null {
  const ids = list.map((object) => object.id);
  if (current !== null && ids.includes(current)) {
    return current;
  }
  if (typeof last === 'string' && ids.includes(last)) {
    return last;
  }
  return ids[0] ?? null;
}

// The last manuscript shown is drawn at once, while the list that confirms
// it (or replaces it by the first) is still on its way.
function usePicker(api: PluginContext, enabled: boolean) {
  const [list, setList] = useState<PluginObject[] | null>(null);
  const [chosen, setChosen] = useState<string | null>(() => (enabled ? lastShown(api) : null));
  const [error, setError] = useState('');
  useEffect(() => {
    if (!enabled) {
      return undefined;
    }
    let live = true;
    (takeList(api) ?? listManuscripts(api)).then(
      (found) => {
        if (live) {
          setList(found);
          setChosen((current) => chooseManuscript(found, current, api.storage.get(LAST_MANUSCRIPT_KEY)));
        }
      },
      (cause: unknown) => live && setError(errorText(cause)),
    );
    return () => {
      live = false;
    };
  }, [api, enabled]);
  useEffect(() => {
    if (chosen !== null) {
      api.storage.set(LAST_MANUSCRIPT_KEY, chosen);
    }
  }, [api, chosen]);
  return { list, chosen, setChosen, error };
}

export default function TypewriterSurface({ context, viewProps }: { context: unknown; viewProps?: Record<string, unknown> }) {
  const api = context as PluginContext;
  usePreferencesRedraw();
  const t = useCallback((text: string, values?: Record<string, unknown>) => api.i18n.t(text, values), [api]);
  useEffect(() => installOnce(api), [api]);
  const fixedId = typeof viewProps?.initialContainerId === 'string' ? viewProps.initialContainerId : null;
  const fixedTab = tabOf(viewProps?.tab);
  const [tab, setTab] = useState<TabId>(fixedTab ?? 'manuscript');
  const picker = usePicker(api, fixedId === null);
  const shownTab = fixedTab ?? tab;
  const manuscriptId = fixedId ?? picker.chosen;
  const View = TAB_VIEWS[shownTab];
  let body;
  if (manuscriptId !== null) {
    body = <View key={`${shownTab}:${manuscriptId}`} context={api} manuscriptId={manuscriptId} />;
  } else if (picker.list === null) {
    body = picker.error === '' ? <p className="tw-loading">{t('Loading…')}</p> : null;
  } else {
    body = <p className="tw-empty">{t('No manuscripts yet. Create one from the + menu.')}</p>;
  }
  return (
    <article className="tw-surface" data-plugin-surface={TYPEWRITER_ID} data-tw-tab={shownTab}>
      {fixedId === null && (
        <header className="tw-surface-header">
          <label className="tw-picker">
            <span>{t('Manuscript')}</span>
            <Select
              ariaLabel={t('Manuscript')}
              value={picker.chosen ?? ''}
              options={(picker.list ?? []).map((object) => ({ value: object.id, label: object.title.trim() === '' ? t(UNTITLED_MANUSCRIPT) : object.title }))}
              onChange={picker.setChosen}
            />
          </label>
          {fixedTab === null && (
            <div className="tw-tabs" role="tablist">
              {TABS.map((entry) => (
                <button key={entry.id} type="button" role="tab" aria-selected={entry.id === shownTab} className="nb-button" onClick={() => setTab(entry.id)}>
                  {t(entry.label)}
                </button>
              ))}
            </div>
          )}
        </header>
      )}
      {picker.error !== '' && (
        <p className="tw-error" role="alert">
          {picker.error}
        </p>
      )}
      {body}
    </article>
  );
}
