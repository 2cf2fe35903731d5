import { useCallback, useSyncExternalStore } from 'react';

import { useT } from '../../i18n';
import './components.css';
import { notices, type NoticeCenter } from './notice_center';

// The status line and the alert line of a notice center (the shell's by
// default).
export function NoticeLines({ center = notices }: { center?: NoticeCenter }) {
  const t = useT();
  const subscribe = useCallback((listener: () => void) => center.subscribe(listener), [center]);
  const getState = useCallback(() => center.state(), [center]);
  const { notice, alert } = useSyncExternalStore(subscribe, getState, getState);
  return (
    <>
      {alert !== '' && (
        <div className="core-alert" role="alert">
          <span className="core-alert-text">{alert}</span>
          <button type="button" className="core-notice-action" aria-label={t('Close')} onClick={() => center.closeAlert()}>
            ×
          </button>
        </div>
      )}
      {notice !== null && (
        <div className="core-notice" role="status">
          <span className="core-notice-text">{notice.text}</span>
          {notice.action !== undefined && (
            <button type="button" className="core-notice-action" onClick={() => center.runAction()}>
              {notice.action.label}
            </button>
          )}
        </div>
      )}
    </>
  );
}
