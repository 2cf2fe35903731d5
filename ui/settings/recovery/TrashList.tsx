// The trash: restore an object, delete one (with what was inside it) or
// everything for good. Rows have a fixed height and only those in view are
// rendered, so a trash of thousands opens as fast as a short one.
import { useState, type UIEvent } from 'react';

import { deleteObjectForever, restoreObject, type StoredObject } from '../../bridge/core';
import { notifyWorkspaceChanged } from '../../bridge/events';
import { mcpCleanupHeld } from '../../bridge/mcp';
import { useT } from '../../i18n';
import { notices } from '../../shell/components';
import { visibleSlice } from '../../shell/tree/viewport';
import { SettingsGroup } from '../parts';
import { ConfirmDialog } from './ConfirmDialog';
import { deleteForever, idsBelow, kindName } from './recovery_logic';

export const TRASH_ROW_HEIGHT = 40;
// The list's own scroll box shows at most this many rows.
const TRASH_VIEW_ROWS = 10;
// A trash this short shows its list without asking.
const OPEN_BY_ITSELF = 5;

interface DeleteQuestion {
  // Already translated.
  name: string;
  ids: string[];
}

export function TrashList({ trash, reload }: { trash: readonly StoredObject[]; reload: () => Promise<void> }) {
  const t = useT();
  const [question, setQuestion] = useState<DeleteQuestion | null>(null);
  const [busy, setBusy] = useState(false);
  const [scrollTop, setScrollTop] = useState(0);
  const [shown, setShown] = useState<boolean | null>(null);
  const open = shown ?? trash.length <= OPEN_BY_ITSELF;

  const titleOf = (object: StoredObject) => (object.title.trim() === '' ? t('Untitled note') : object.title);

  const restore = async (object: StoredObject) => {
    try {
      if ((await restoreObject(object.id)) === null) {
        throw new Error(t('Object not found in Trash'));
      }
      notices.showNotice(t('Restored.'));
    } catch (error) {
      notices.showError(error);
    }
    await reload();
  };

  const confirmDelete = async () => {
    if (question === null) {
      return;
    }
    setBusy(true);
    const outcome = await deleteForever(question.ids, { held: mcpCleanupHeld, remove: (id) => deleteObjectForever(id, false) });
    if (outcome.deleted > 0) {
      notifyWorkspaceChanged();
    }
    await reload();
    setBusy(false);
    setQuestion(null);
    if (outcome.failure !== null) {
      notices.showError(outcome.failure.error);
    } else if (outcome.held > 0) {
      notices.showNotice(
        t('{count} items deleted for good. {held} from an AI cleanup stay until its 24-hour undo ends.', { count: outcome.deleted, held: outcome.held }),
      );
    } else {
      notices.showNotice(t('{count} items deleted for good.', { count: outcome.deleted }));
    }
  };

  const viewHeight = Math.min(trash.length, TRASH_VIEW_ROWS) * TRASH_ROW_HEIGHT;
  const slice = visibleSlice(scrollTop, viewHeight, TRASH_ROW_HEIGHT, trash.length);
  const rows = trash.slice(slice.start, slice.end);
  return (
    <SettingsGroup
      title="Trash"
      className="core-trash"
      action={
        trash.length > 0 && (
          <button
            type="button"
            className="core-button core-button-danger"
            onClick={() => setQuestion({ name: t('everything in the trash'), ids: trash.map((o) => o.id) })}
          >
            {t('Empty trash')}
          </button>
        )
      }
    >
      <p className="core-settings-row-description core-trash-summary">
        {trash.length === 0 ? t('Empty.') : t('{count} items · restored to where they were, unchanged.', { count: trash.length })}
      </p>
      {trash.length > 0 && (
        <details className="core-trash-all" open={open} onToggle={(event) => setShown((event.target as HTMLDetailsElement).open)}>
          <summary>{t('Show all {count}', { count: trash.length })}</summary>
          {open && (
            <div className="core-trash-scroll" style={{ height: viewHeight }} onScroll={(event: UIEvent<HTMLDivElement>) => setScrollTop(event.currentTarget.scrollTop)}>
              <ul className="core-trash-rows" style={{ height: trash.length * TRASH_ROW_HEIGHT }}>
                {rows.map((object, offset) => (
                  <li
                    key={object.id}
                    className="core-trash-row"
                    style={{ height: TRASH_ROW_HEIGHT, transform: `translateY(${(slice.start + offset) * TRASH_ROW_HEIGHT}px)` }}
                  >
                    <span className="core-trash-title">{titleOf(object)}</span>
                    <span className="core-trash-kind">{t(kindName(object.type))}</span>
                    <button type="button" className="core-button core-button-secondary" onClick={() => void restore(object)}>
                      {t('Restore')}
                    </button>
                    <button
                      type="button"
                      className="core-button core-button-danger"
                      onClick={() => setQuestion({ name: `"${titleOf(object)}"`, ids: idsBelow(trash, object.id) })}
                    >
                      {t('Delete forever')}
                    </button>
                  </li>
                ))}
              </ul>
            </div>
          )}
        </details>
      )}
      {question !== null && (
        <ConfirmDialog
          title={t('Delete {name} for good?', { name: question.name })}
          body={t('This cannot be undone.')}
          confirmLabel={t('Delete forever')}
          busy={busy}
          danger
          onConfirm={() => void confirmDelete()}
          onCancel={() => setQuestion(null)}
        />
      )}
    </SettingsGroup>
  );
}
