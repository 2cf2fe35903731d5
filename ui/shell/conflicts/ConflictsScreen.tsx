import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent as ReactKeyboardEvent } from 'react';

import { conflictPair, conflictQueue, resolveConflict, searchObjects, undoConflict, type StoredObject } from '../../bridge/core';
import { onWorkspaceChanged } from '../../bridge/events';
import type { Choice } from '../../common/conflict_result';
import type { Hunk } from '../../common/line_diff';
import { toLineDocument } from '../../editor/content_format';
import { formatMoment, t as translateNow, useInterfaceLanguage, useT } from '../../i18n';
import { useFocusTrap } from '../components';
import { installLeaveGuard } from './leave_guard';
import {
  canApply,
  HUNK_PAGE,
  QUEUE_PAGE,
  remaining,
  resultText,
  Review,
  textOnly,
  type QueueEntry,
  type ReviewState,
} from './review';
import './conflicts.css';

// Unchanged lines shown before a difference.
const CONTEXT_LINES = 3;

// What the shell lends the screen.
export interface ConflictsServices {
  flush(): Promise<void>;
  openObject(object: StoredObject): void;
  reloadOpen(object: StoredObject): void;
  notice(text: string, action?: { label: string; run(): void }): void;
  alert(text: string): void;
  close(): void;
}

export interface ConflictsScreenProps {
  // The copy to review, or null for the queue.
  copyId: string | null;
  services: ConflictsServices;
}

const CHOICES: readonly [Choice, string][] = [
  ['current', 'Keep current'],
  ['saved', 'Keep saved version'],
  ['both', 'Keep both'],
];

function untitled(title: string): string {
  return title.trim() === '' ? translateNow('Untitled note') : title;
}

function Lines({ lines }: { lines: readonly string[] }) {
  const t = useT();
  if (lines.length === 0) {
    return <p className="core-conflicts-empty-side">{t('No text (deleted)')}</p>;
  }
  return <pre>{lines.join('\n')}</pre>;
}

function HunkView(props: { hunk: Hunk; index: number; current: readonly string[]; contextFrom: number; choice: Choice | undefined; disabled: boolean; onChoose(choice: Choice): void }) {
  const t = useT();
  const { hunk, index, current } = props;
  const context = current.slice(Math.max(props.contextFrom, hunk.s - CONTEXT_LINES), hunk.s);
  return (
    <article className="core-conflicts-hunk" aria-label={t('Difference {number}', { number: index + 1 })}>
      <h3 className="core-conflicts-hunk-heading">
        {t('Difference {number}', { number: index + 1 })}
        <span className={props.choice === undefined ? 'is-open' : 'is-reviewed'}>{props.choice === undefined ? t('Choose a version') : t('Reviewed')}</span>
      </h3>
      {context.length > 0 && (
        <details>
          <summary>{t('Unchanged context')}</summary>
          <pre>{context.join('\n')}</pre>
        </details>
      )}
      <div className="core-conflicts-columns">
        <section aria-label={t('Current note')}>
          <h4>{t('Current note')}</h4>
          <Lines lines={current.slice(hunk.s, hunk.e)} />
        </section>
        <section aria-label={t('Saved version')}>
          <h4>{t('Saved version')}</h4>
          <Lines lines={hunk.ins} />
        </section>
      </div>
      <div className="core-conflicts-choices" role="group">
        {CHOICES.map(([choice, label]) => (
          <button
            key={choice}
            type="button"
            className={`core-button${props.choice === choice ? ' core-button-primary' : ' core-button-secondary'}`}
            aria-pressed={props.choice === choice}
            disabled={props.disabled}
            onClick={() => props.onChoose(choice)}
          >
            {t(label)}
          </button>
        ))}
      </div>
    </article>
  );
}

function Pagination(props: { page: number; pages: number | null; hasNext: boolean; onPage(page: number): void }) {
  const t = useT();
  return (
    <nav className="core-conflicts-pagination">
      <button type="button" className="core-button core-button-secondary" disabled={props.page === 0} onClick={() => props.onPage(props.page - 1)}>
        {t('Previous')}
      </button>
      {props.pages !== null && <span>{t('Page {number}', { number: props.page + 1 })}</span>}
      <button type="button" className="core-button core-button-secondary" disabled={!props.hasNext} onClick={() => props.onPage(props.page + 1)}>
        {t('Next')}
      </button>
    </nav>
  );
}

function Queue(props: { queue: NonNullable<ReviewState['queue']>; onOpen(entry: QueueEntry): void; onPage(offset: number): void }) {
  const t = useT();
  const { dateLocale } = useInterfaceLanguage();
  const { entries, offset } = props.queue;
  return (
    <div className="core-conflicts-queue">
      <p className="core-conflicts-intro">{t('Copies stay safe until you save a resolution.')}</p>
      {entries.length === 0 && <p>{t('No pending linked conflicts.')}</p>}
      {entries.map((entry) => (
        <button key={entry.descriptor.copyId} type="button" className="core-conflicts-entry" onClick={() => props.onOpen(entry)}>
          <strong>{untitled(entry.title)}</strong>
          <span>{untitled(entry.copyTitle)}</span>
          <time dateTime={new Date(entry.createdAt).toISOString()}>{formatMoment(entry.createdAt, dateLocale)}</time>
          <span className="core-conflicts-entry-action">{t('Resolve conflict')}</span>
        </button>
      ))}
      <Pagination page={offset / QUEUE_PAGE} pages={null} hasNext={entries.length >= QUEUE_PAGE} onPage={(page) => props.onPage(page * QUEUE_PAGE)} />
    </div>
  );
}

function Picker(props: { picker: NonNullable<ReviewState['picker']>; onInput(query: string): void; onPick(object: StoredObject): void }) {
  const t = useT();
  return (
    <div className="core-conflicts-picker">
      <h3>{t('Compare with…')}</h3>
      <p className="core-conflicts-intro">{t('Choose the original note explicitly. This comparison will keep the saved copy.')}</p>
      <input
        className="core-input"
        type="search"
        aria-label={t('Search notes')}
        placeholder={t('Search notes')}
        value={props.picker.query}
        autoFocus
        onChange={(event) => props.onInput(event.target.value)}
      />
      <div className="core-conflicts-hits">
        {props.picker.hits.map((hit) => (
          <button key={hit.id} type="button" className="core-conflicts-entry" onClick={() => props.onPick(hit)}>
            {untitled(hit.title)}
          </button>
        ))}
      </div>
      {props.picker.full && <p>{t('Refine your search to find another note.')}</p>}
    </div>
  );
}

function DiscardDialog(props: { onKeep(): void; onDiscard(): void }) {
  const t = useT();
  const dialog = useRef<HTMLDivElement>(null);
  useFocusTrap(dialog);
  const onKeyDown = (event: ReactKeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      props.onKeep();
    }
  };
  return (
    <div className="core-conflicts-backdrop">
      <div ref={dialog} className="core-conflicts-dialog" role="alertdialog" aria-modal="true" aria-labelledby="core-conflicts-discard-title" onKeyDown={onKeyDown}>
        <h3 id="core-conflicts-discard-title">{t('Discard choices?')}</h3>
        <p>{t('Your notes will stay unchanged.')}</p>
        <div className="core-conflicts-dialog-actions">
          <button type="button" className="core-button core-button-primary" onClick={props.onKeep}>
            {t('Keep reviewing')}
          </button>
          <button type="button" className="core-button core-button-secondary" onClick={props.onDiscard}>
            {t('Discard choices')}
          </button>
        </div>
      </div>
    </div>
  );
}

// The sync conflicts screen: the queue of recorded pairs, one pair compared
// line by line with a choice per difference, or the "Compare with…" picker.
export function ConflictsScreen(props: ConflictsScreenProps) {
  const t = useT();
  const { copyId } = props;
  const services = useRef(props.services);
  services.current = props.services;
  const review = useMemo(
    () =>
      new Review({
        pair: conflictPair,
        queue: (offset) => conflictQueue(offset) as Promise<QueueEntry[]>,
        search: searchObjects,
        resolve: resolveConflict,
        undo: undoConflict,
        toStored: toLineDocument,
        flush: () => services.current.flush(),
        openObject: (object) => services.current.openObject(object),
        reloadOpen: (object) => services.current.reloadOpen(object),
        notice: (text, action) => services.current.notice(translateNow(text), action && { label: translateNow(action.label), run: action.run }),
        alert: (text) => services.current.alert(translateNow(text)),
        close: () => services.current.close(),
      }),
    [],
  );
  const state = useSyncExternalStore(
    (listener) => review.subscribe(listener),
    () => review.state(),
    () => review.state(),
  );
  const [held, setHeld] = useState<(() => void) | null>(null);
  const [previewOpen, setPreviewOpen] = useState(false);
  const screen = useRef<HTMLElement>(null);
  const live = useRef(state);
  live.current = state;

  useEffect(() => {
    void review.start(copyId);
    setPreviewOpen(false);
  }, [review, copyId]);
  useEffect(() => () => review.dispose(), [review]);
  useEffect(() => onWorkspaceChanged(() => void review.workspaceChanged()), [review]);

  const guarding = () => live.current.choices.some((c) => c !== undefined);
  useEffect(() => {
    const element = screen.current;
    if (element === null) {
      return undefined;
    }
    return installLeaveGuard({
      screen: element,
      guarding,
      busy: () => live.current.busy,
      hold: (replay) => setHeld(() => replay),
    });
  }, []);

  // Close and "Review again" ask first while choices are made and do nothing while busy.
  const guarded = (action: () => void) => () => {
    if (live.current.busy) {
      return;
    }
    if (guarding()) {
      setHeld(() => action);
    } else {
      action();
    }
  };
  const close = guarded(() => services.current.close());
  const again = guarded(() => {
    setPreviewOpen(false);
    void review.again();
  });

  const onKeyDown = (event: ReactKeyboardEvent) => {
    if (event.key !== 'Escape' || held !== null || event.defaultPrevented) {
      return;
    }
    event.preventDefault();
    close();
  };

  const togglePreview = async () => {
    if (previewOpen) {
      setPreviewOpen(false);
      return;
    }
    setPreviewOpen(true);
    if (!(await review.stillCurrent())) {
      setPreviewOpen(false);
    }
  };

  const { pair, comparison } = state;
  const hunks = comparison?.hunks ?? [];
  const pages = Math.max(1, Math.ceil(hunks.length / HUNK_PAGE));
  const first = state.page * HUNK_PAGE;
  const result = previewOpen ? resultText(state) : null;

  return (
    <section ref={screen} className="core-conflicts" aria-label={t('Resolve conflict')} onKeyDown={onKeyDown}>
      <header className="core-conflicts-head">
        <div>
          <h2>{pair !== null ? t('Resolve conflict') : t('Review conflicts')}</h2>
          <p>{pair !== null ? untitled(pair.original.title) : t('Choose a saved version to review.')}</p>
        </div>
        <button type="button" className="core-button core-button-secondary" onClick={close}>
          {t('Close')}
        </button>
      </header>
      <div className="core-conflicts-scroll">
        {state.message !== '' && (
          <div className="core-conflicts-warning" role="alert">
            <span>{t(state.message)}</span>
            {(pair !== null || state.copyId !== null) && (
              <button type="button" className="core-button core-button-secondary" onClick={again}>
                {pair !== null ? t('Review again') : t('Try again')}
              </button>
            )}
          </div>
        )}
        {state.picker !== null && (
          <Picker picker={state.picker} onInput={(query) => review.searchInput(query)} onPick={(object) => void review.pickOriginal(object)} />
        )}
        {state.queue !== null && (
          <Queue queue={state.queue} onOpen={(entry) => void review.open(entry.descriptor.copyId)} onPage={(offset) => void review.loadQueue(offset)} />
        )}
        {pair !== null && comparison === null && (
          <div className="core-conflicts-pair">
            <p className="core-conflicts-intro">{t('This content needs manual comparison. Open both notes; the saved copy will be kept.')}</p>
            <div className="core-conflicts-choices">
              <button type="button" className="core-button core-button-secondary" onClick={() => services.current.openObject(pair.original)}>
                {t('Open current note')}
              </button>
              <button type="button" className="core-button core-button-secondary" onClick={() => services.current.openObject(pair.copy)}>
                {t('Open saved version')}
              </button>
            </div>
          </div>
        )}
        {pair !== null && comparison !== null && (
          <div className="core-conflicts-pair">
            <p className="core-conflicts-intro">{t('Compare the current note with a full saved version. Some differences may already have been merged.')}</p>
            {textOnly(pair) && <p className="core-conflicts-intro">{t('This saves text only. Keep the copy to review its other differences.')}</p>}
            {hunks.length === 0 && <p className="core-conflicts-intro">{t('The text is identical. You can finish reviewing this copy.')}</p>}
            {hunks.slice(first, first + HUNK_PAGE).map((hunk, i) => (
              <HunkView
                key={first + i}
                hunk={hunk}
                index={first + i}
                current={comparison.current}
                contextFrom={first + i === 0 ? 0 : hunks[first + i - 1].e}
                choice={state.choices[first + i]}
                disabled={state.changed || state.busy}
                onChoose={(choice) => review.choose(first + i, choice)}
              />
            ))}
            {pages > 1 && <Pagination page={state.page} pages={pages} hasNext={state.page < pages - 1} onPage={(page) => review.setPage(page)} />}
            {hunks.length > 0 && remaining(state) === 0 && (
              <details className="core-conflicts-preview" open={previewOpen}>
                <summary
                  onClick={(event) => {
                    event.preventDefault();
                    void togglePreview();
                  }}
                >
                  {t('Preview result')}
                </summary>
                {result !== null && <pre>{result}</pre>}
              </details>
            )}
          </div>
        )}
      </div>
      {(pair !== null || state.busy) && (
        <footer className="core-conflicts-footer">
          <span role="status">{state.busy ? t('Loading…') : t('{count} differences remaining', { count: remaining(state) })}</span>
          {pair !== null && (
            <button type="button" className="core-button core-button-primary" disabled={!canApply(state)} onClick={() => void review.apply()}>
              {t('Apply resolution')}
            </button>
          )}
        </footer>
      )}
      {held !== null && (
        <DiscardDialog
          onKeep={() => setHeld(null)}
          onDiscard={() => {
            const action = held;
            setHeld(null);
            review.discardChoices();
            live.current = review.state();
            action();
          }}
        />
      )}
    </section>
  );
}
