// The Whiteboard rows of the shared surface: create a board by title, and
// the saved boards with their document version.
import { useCallback, useEffect, useState } from 'react';

import type { PluginObject } from '../../plugins/corvane-plugin-api';
import { createWhiteboard, WHITEBOARD_TYPE } from '../whiteboard/commands';
import { displayTitle } from './search_section';
import type { Operation, SurfaceApi } from './surface_frame';

export const WHITEBOARD_INTRODUCTION =
  'Versioned visual documents are persisted as ordinary plugin objects. The canvas renderer can evolve independently from Core.';
const LISTED_BOARDS = 100;

// The `version` a board's content names, 1 when it names none.
export function boardVersion(content: string): number {
  try {
    const parsed: unknown = JSON.parse(content);
    const version = parsed !== null && typeof parsed === 'object' ? (parsed as { version?: unknown }).version : undefined;
    return typeof version === 'number' ? version : 1;
  } catch {
    return 1;
  }
}

export function WhiteboardSection(props: { api: SurfaceApi; operation: Operation; onCreated?: () => void }) {
  const { api, operation, onCreated } = props;
  const t = api.i18n.t;
  const [title, setTitle] = useState('Team whiteboard');
  const [boards, setBoards] = useState<PluginObject[]>([]);
  const reload = useCallback(() => api.data.objects.query({ type: WHITEBOARD_TYPE, limit: LISTED_BOARDS }).then(setBoards), [api]);
  useEffect(() => {
    reload().catch((error: unknown) => operation.fail(error instanceof Error ? error.message : String(error)));
    // Listed once when the surface opens, and again after each creation.
  }, [reload]);
  const create = () =>
    operation.run(async () => {
      await createWhiteboard(api.data, { title });
      await reload();
      onCreated?.();
      return t('Whiteboard created.');
    });
  return (
    <section className="builtin-surface-section">
      <h3>{t('Create a board')}</h3>
      <div className="builtin-surface-row">
        <input type="text" aria-label={t('Board title')} value={title} onChange={(event) => setTitle(event.target.value)} />
        <button type="button" disabled={operation.busy} onClick={() => void create()}>
          {t('Create whiteboard')}
        </button>
      </div>
      <h3>{t('Saved boards · {count}', { count: boards.length })}</h3>
      {boards.length === 0 ? (
        <p className="builtin-surface-empty">{t('No whiteboards yet.')}</p>
      ) : (
        <ul className="builtin-surface-boards">
          {boards.map((board) => (
            <li key={board.id}>
              <button type="button" onClick={() => void api.ui.openObject(board.id)}>
                <span className="builtin-surface-result-title">{displayTitle(t, board.title)}</span>
                <span className="builtin-surface-result-type">{t('version {n} · {id}', { n: boardVersion(board.content), id: board.id })}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
