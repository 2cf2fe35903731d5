// The version history of one object: the list of snapshots, a preview of the
// chosen one, and restore, delete and clear.

import { useCallback, useEffect, useRef, useState } from 'react';

import {
  clearHistory,
  deleteHistoryEntry,
  getHistoryEntry,
  listHistory,
  restoreVersion,
  type HistorySummary,
  type StoredObject,
} from '../../bridge/core';
import { onWorkspaceChangedEvery, WORKSPACE_RELOAD_GAP_MS } from '../../bridge/events';
import { errorText } from '../../common/errors';
import { formatMoment, t, useT } from '../../i18n';
import { ClearConfirm, isCurrentSnapshot, previewMarkdown, readSnapshot, sourceLabel, type Snapshot } from './history_logic';
import { RenderedMarkdown } from './RenderedMarkdown';
import './history.css';

export interface HistoryPanelProps {
  object: StoredObject;
  // Kinds shown as a tab page are not notes: their preview is the title only.
  isNote: boolean;
  // Stored content to markdown.
  toMarkdown: (content: string) => string;
  // Runs before a restore (the page's pending save when this object is open).
  beforeRestore?: () => Promise<void> | void;
  onRestored: (object: StoredObject) => void;
  onError: (message: string) => void;
  onNotice: (message: string) => void;
  onClose: () => void;
  mediaDir?: string | null;
}

interface Loaded {
  id: number;
  snapshot: Snapshot;
}

function when(ts: number): string {
  return formatMoment(ts);
}

export function HistoryPanel(props: HistoryPanelProps) {
  const tr = useT();
  const { object } = props;
  const propsRef = useRef(props);
  propsRef.current = props;
  const [list, setList] = useState<HistorySummary[] | null>(null);
  const [selected, setSelected] = useState<number | null>(null);
  const [preview, setPreview] = useState<Loaded | null>(null);
  const [newest, setNewest] = useState<Loaded | null>(null);
  const [clearArmed, setClearArmed] = useState(false);
  const confirmRef = useRef<ClearConfirm | null>(null);
  confirmRef.current ??= new ClearConfirm(setClearArmed);
  // Answers for an earlier object or load are dropped.
  const loadRef = useRef(0);

  const fail = useCallback((error: unknown) => propsRef.current.onError(errorText(error)), []);

  const load = useCallback(
    (objectId: string) => {
      const ticket = ++loadRef.current;
      listHistory(objectId).then(
        (entries) => {
          if (ticket !== loadRef.current) {
            return;
          }
          setList(entries);
          const first = entries[0];
          if (first === undefined) {
            setNewest(null);
            return;
          }
          getHistoryEntry(objectId, first.id).then(
            (entry) => {
              if (ticket === loadRef.current) {
                setNewest(entry ? { id: first.id, snapshot: readSnapshot(entry.patch) } : null);
              }
            },
            fail,
          );
        },
        (error) => {
          if (ticket === loadRef.current) {
            setList([]);
          }
          fail(error);
        },
      );
    },
    [fail],
  );

  useEffect(() => {
    setList(null);
    setSelected(null);
    setPreview(null);
    setNewest(null);
    confirmRef.current?.reset();
    load(object.id);
    const stop = onWorkspaceChangedEvery(WORKSPACE_RELOAD_GAP_MS, () => load(object.id));
    return () => {
      stop();
      loadRef.current++;
    };
  }, [object.id, load]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        propsRef.current.onClose();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      confirmRef.current?.reset();
    };
  }, []);

  const selectedRef = useRef<number | null>(null);
  selectedRef.current = selected;

  const choose = (id: number) => {
    selectedRef.current = id;
    setSelected(id);
    setPreview(null);
    getHistoryEntry(object.id, id).then((entry) => {
      // A later choice wins over a slower answer for an earlier one.
      if (entry && selectedRef.current === id) {
        setPreview({ id, snapshot: readSnapshot(entry.patch) });
      }
    }, fail);
  };

  const restore = async (summary: HistorySummary) => {
    try {
      await propsRef.current.beforeRestore?.();
      const restored = await restoreVersion(object.id, summary.id);
      propsRef.current.onRestored(restored);
      propsRef.current.onNotice(t('Restored the version from {when}.', { when: when(summary.ts) }));
      setSelected(null);
      setPreview(null);
      load(object.id);
    } catch (error) {
      fail(error);
    }
  };

  const remove = async (summary: HistorySummary) => {
    try {
      await deleteHistoryEntry(object.id, summary.id);
      setSelected(null);
      setPreview(null);
      load(object.id);
    } catch (error) {
      fail(error);
    }
  };

  const clear = async () => {
    if (!confirmRef.current?.click()) {
      return;
    }
    try {
      await clearHistory(object.id);
      setSelected(null);
      setPreview(null);
      load(object.id);
    } catch (error) {
      fail(error);
    }
  };

  const current = { title: object.title, content: object.content };
  const newestIsCurrent =
    list !== null && list.length > 0 && newest !== null && newest.id === list[0].id && isCurrentSnapshot(newest.snapshot, current);
  const chosen = list?.find((entry) => entry.id === selected) ?? null;
  const shownPreview = preview !== null && preview.id === selected ? preview.snapshot : null;

  return (
    <aside className="core-history-panel" aria-label={tr('Version history')}>
      <header className="core-history-header">
        <h2>{tr('Version history')}</h2>
        <div className="core-history-object">{object.title.trim() === '' ? tr('Untitled note') : object.title}</div>
        <button type="button" className="core-history-close" onClick={() => props.onClose()}>
          {tr('Close')}
        </button>
      </header>
      {list === null ? (
        <p className="core-history-loading">{tr('Loading…')}</p>
      ) : list.length === 0 ? (
        <p className="core-history-empty">{tr('No earlier versions yet.')}</p>
      ) : (
        <ul className="core-history-list">
          {list.map((entry, index) => {
            const label = sourceLabel(entry.source);
            const isCurrent = index === 0 && newestIsCurrent;
            return (
              <li key={entry.id}>
                <button
                  type="button"
                  className={`core-history-row${entry.id === selected ? ' is-selected' : ''}${isCurrent ? ' is-current' : ''}`}
                  aria-pressed={entry.id === selected}
                  onClick={() => choose(entry.id)}
                >
                  <span className="core-history-time">{when(entry.ts)}</span>
                  <span className="core-history-source">
                    {label.known ? tr(label.text) : label.text}
                    {isCurrent ? ` · ${tr('Current')}` : ''}
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {chosen !== null && (
        <section className="core-history-preview">
          {shownPreview === null ? (
            <p className="core-history-loading">{tr('Loading…')}</p>
          ) : props.isNote ? (
            <RenderedMarkdown
              className="core-history-rendered core-plugin-guide"
              markdown={previewMarkdown(props.toMarkdown(shownPreview.content), tr('…preview cut off'))}
              mediaDir={props.mediaDir}
            />
          ) : (
            <p className="core-history-other">
              {shownPreview.title} — {tr('Preview is available for notes only.')}
            </p>
          )}
          <div className="core-history-actions">
            {!(chosen.id === list?.[0]?.id && newestIsCurrent) && (
              <button type="button" className="core-history-restore" onClick={() => void restore(chosen)}>
                {tr('Restore this version')}
              </button>
            )}
            <button type="button" className="core-history-delete" onClick={() => void remove(chosen)}>
              {tr('Delete this version')}
            </button>
          </div>
        </section>
      )}
      {list !== null && list.length > 0 && (
        <footer className="core-history-foot">
          <button type="button" className={`core-history-clear${clearArmed ? ' is-armed' : ''}`} onClick={() => void clear()}>
            {clearArmed ? tr('Click again to clear all versions') : tr('Clear history')}
          </button>
        </footer>
      )}
    </aside>
  );
}
