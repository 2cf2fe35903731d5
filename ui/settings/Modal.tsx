// A dialog over the page: a click on the backdrop or Escape closes it, and
// focus stays inside while it is open.
import { useEffect, useRef, type ReactNode } from 'react';

import { useT } from '../i18n';
import { useFocusTrap } from '../shell/components';

export function Modal({ title, wide = false, onClose, children }: { title: string; wide?: boolean; onClose: () => void; children?: ReactNode }) {
  const t = useT();
  const dialog = useRef<HTMLDivElement>(null);
  useFocusTrap(dialog);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        onClose();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <div className="core-modal-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div ref={dialog} className={['core-modal', wide ? 'core-modal-wide' : ''].filter(Boolean).join(' ')} role="dialog" aria-modal="true" aria-label={t(title)}>
        <div className="core-modal-head">
          <h2>{t(title)}</h2>
          <button type="button" className="core-button core-button-secondary" onClick={onClose}>
            {t('Close')}
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}
