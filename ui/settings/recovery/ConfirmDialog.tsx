// A question that must be answered before something irreversible runs:
// a modal alert dialog with Cancel and the action. Escape and the backdrop
// cancel unless the action is running.
import { useEffect, useRef } from 'react';

import { useT } from '../../i18n';
import { useFocusTrap } from '../../shell/components';

export interface ConfirmDialogProps {
  // Already translated.
  title: string;
  body: string;
  confirmLabel: string;
  busyLabel?: string;
  busy: boolean;
  danger?: boolean;
  // Cancel takes the focus instead of the action.
  focusCancel?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog({ title, body, confirmLabel, busyLabel, busy, danger = false, focusCancel = false, onConfirm, onCancel }: ConfirmDialogProps) {
  const t = useT();
  const panel = useRef<HTMLDivElement>(null);
  useFocusTrap(panel);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !busy) {
        event.stopPropagation();
        onCancel();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [busy, onCancel]);
  return (
    <div className="core-modal-backdrop" onClick={(event) => event.target === event.currentTarget && !busy && onCancel()}>
      <div ref={panel} className="core-modal core-confirm" role="alertdialog" aria-modal="true" aria-labelledby="core-confirm-title">
        <h3 id="core-confirm-title" className="core-modal-head">
          {title}
        </h3>
        <p>{body}</p>
        <div className="core-restore-confirm-actions">
          <button type="button" className="core-button core-button-secondary" onClick={onCancel} disabled={busy} autoFocus={focusCancel}>
            {t('Cancel')}
          </button>
          <button type="button" className={danger ? 'core-button core-button-danger' : 'core-button core-button-primary'} onClick={onConfirm} disabled={busy} autoFocus={!focusCancel}>
            {busy && busyLabel !== undefined ? busyLabel : confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
