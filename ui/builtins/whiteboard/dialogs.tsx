// The canvas's dialogs: the board report, cards into tasks, the link
// picker; and the board's export.
import { useEffect, useMemo, useState, type ReactNode } from 'react';

import { errorText } from '../../common/errors';
import { toLineDocument } from '../../editor/stored';
import type { PluginContext, PluginObject } from '../../plugins/corvane-plugin-api';
import { boardReport, fileStem, type BoardDocument, type BoardNode } from './board';
import { typeSymbol } from './symbols';

type T = (text: string, values?: Record<string, unknown>) => string;

const LINK_SEARCH_DELAY_MS = 150;
const LINK_QUERY_LIMIT = 200;
const LINK_SHOWN = 30;

function Frame(props: { title: string; label?: string; children: ReactNode; close(): void }) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => event.key === 'Escape' && props.close();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [props]);
  return (
    <div className="wb-dialog-backdrop" onPointerDown={(event) => event.target === event.currentTarget && props.close()}>
      <div className="wb-dialog" role="dialog" aria-modal="true" aria-label={props.title}>
        <h2>{props.title}</h2>
        {props.children}
      </div>
    </div>
  );
}

function displayTitle(t: T, title: string): string {
  return title.trim() === '' ? t('Whiteboard') : title;
}

export async function exportBoard(api: PluginContext, t: T, title: string, board: BoardDocument): Promise<void> {
  try {
    const path = await api.ui.exportFile(`${fileStem(title, 'whiteboard')}.whiteboard.json`, JSON.stringify(board, null, 2));
    api.ui.notice(t('Exported to {path}', { path }));
  } catch (error) {
    api.ui.notice(t('Export failed: {message}', { message: errorText(error) }));
  }
}

export function ReportDialog(props: { api: PluginContext; t: T; title: string; boardId: string; board: BoardDocument; linked: ReadonlyMap<string, PluginObject>; close(): void }) {
  const { api, t, title, board, close } = props;
  const [busy, setBusy] = useState(false);
  const titles = useMemo(() => new Map([...props.linked].map(([id, object]) => [id, object.title] as const)), [props.linked]);
  const text = boardReport(title, board, titles);
  const exportReport = async () => {
    try {
      const path = await api.ui.exportFile(`${fileStem(title, 'whiteboard')}-report.md`, text);
      api.ui.notice(t('Exported to {path}', { path }));
    } catch (error) {
      api.ui.notice(t('Export failed: {message}', { message: errorText(error) }));
    }
  };
  const createNote = async () => {
    setBusy(true);
    try {
      const note = await api.data.objects.create({
        type: 'note',
        title: `${displayTitle(t, title)} report`,
        content: toLineDocument(text.endsWith('\n') ? text.slice(0, -1) : text),
        props: JSON.stringify({ sourceWhiteboardId: props.boardId }),
      });
      close();
      await api.ui.openObject(note.id);
    } catch (error) {
      api.ui.notice(errorText(error));
      setBusy(false);
    }
  };
  return (
    <Frame title={t('Board report')} close={close}>
      <p className="wb-dialog-counts">
        {board.nodes.length} {t('elements')} · {board.edges.length} {t('connections')}
      </p>
      <pre className="wb-report">{text}</pre>
      <div className="wb-dialog-actions">
        <button type="button" className="nb-button" onClick={close}>
          {t('Close')}
        </button>
        <button type="button" className="nb-button" onClick={() => void exportReport()}>
          {t('Export Markdown')}
        </button>
        <button type="button" className="nb-button is-primary" disabled={busy} onClick={() => void createNote()}>
          {t('Create report note')}
        </button>
      </div>
    </Frame>
  );
}

export function taskCandidates(nodes: readonly BoardNode[]): BoardNode[] {
  return nodes.filter((n) => n.kind === 'card' && (n.text ?? '').trim() !== '' && n.linkedObjectId === undefined);
}

export function CreateTasksDialog(props: {
  api: PluginContext;
  t: T;
  board: BoardDocument;
  parentId: string | null;
  boardId: string;
  selected: string | null;
  close(): void;
  linkCards(links: Map<string, string>): void;
}) {
  const { api, t, board, close } = props;
  const candidates = useMemo(() => taskCandidates(board.nodes), [board.nodes]);
  const [ticked, setTicked] = useState<Set<string>>(() => {
    const only = candidates.find((n) => n.id === props.selected);
    return new Set(only !== undefined ? [only.id] : candidates.map((n) => n.id));
  });
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (candidates.length === 0) {
      api.ui.notice(t('No unlinked cards with text to convert.'));
      close();
    }
    // Answered once, when the dialog opens.
  }, []);
  if (candidates.length === 0) {
    return null;
  }
  const create = async () => {
    setBusy(true);
    const links = new Map<string, string>();
    try {
      for (const card of candidates.filter((n) => ticked.has(n.id))) {
        const task = await api.data.objects.create({
          type: 'task',
          title: (card.text ?? '').trim(),
          parentId: props.parentId,
          props: JSON.stringify({ status: 'triage', sourceWhiteboardId: props.boardId }),
        });
        links.set(card.id, task.id);
      }
      api.ui.notice(t('Created {count} linked tasks', { count: links.size }));
    } catch (error) {
      api.ui.notice(errorText(error));
    } finally {
      if (links.size > 0) {
        props.linkCards(links);
      }
      close();
    }
  };
  return (
    <Frame title={t('Create tasks from cards')} close={close}>
      <p>{t('Each ticked card becomes a task and links to it.')}</p>
      <ul className="wb-task-list">
        {candidates.map((card) => (
          <li key={card.id}>
            <label>
              <input
                type="checkbox"
                checked={ticked.has(card.id)}
                onChange={(event) =>
                  setTicked((current) => {
                    const next = new Set(current);
                    if (event.target.checked) next.add(card.id);
                    else next.delete(card.id);
                    return next;
                  })
                }
              />
              {(card.text ?? '').trim()}
            </label>
          </li>
        ))}
      </ul>
      <div className="wb-dialog-actions">
        <button type="button" className="nb-button" onClick={close}>
          {t('Cancel')}
        </button>
        <button type="button" className="nb-button is-primary" disabled={busy || ticked.size === 0} onClick={() => void create()}>
          {t('Create {count} tasks', { count: ticked.size })}
        </button>
      </div>
    </Frame>
  );
}

export function LinkPicker(props: { api: PluginContext; t: T; boardId: string; close(): void; pick(object: PluginObject): void }) {
  const { api, t, close } = props;
  const [text, setText] = useState('');
  const [found, setFound] = useState<PluginObject[] | null>(null);
  useEffect(() => {
    let live = true;
    const timer = setTimeout(() => {
      const needle = text.trim().toLowerCase();
      void api.data.objects.query({ limit: LINK_QUERY_LIMIT }).then(
        (objects) => {
          if (live) {
            setFound(objects.filter((o) => o.id !== props.boardId && o.title.toLowerCase().includes(needle)).slice(0, LINK_SHOWN));
          }
        },
        () => live && setFound([]),
      );
    }, LINK_SEARCH_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [api, props.boardId, text]);
  return (
    <Frame title={t('Link to note…')} close={close}>
      <input type="search" className="wb-link-search" autoFocus placeholder={t('Search notes, tasks, projects…')} aria-label={t('Search notes, tasks, projects…')} value={text} onChange={(event) => setText(event.target.value)} />
      {found !== null && found.length === 0 && <p className="wb-empty">{t('No matches.')}</p>}
      <ul className="wb-link-list">
        {(found ?? []).map((object) => (
          <li key={object.id}>
            <button type="button" onClick={() => props.pick(object)}>
              <span className="wb-note-symbol">{typeSymbol(object.type)}</span>
              <span className="wb-note-title">{object.title === '' ? t('Untitled') : object.title}</span>
              <span className="wb-note-type">{object.type}</span>
            </button>
          </li>
        ))}
      </ul>
    </Frame>
  );
}
