// The update banner: checks on its own schedule and, when a version other
// than the dismissed one is available, offers to install it. Failures of a
// check are ignored; a failed install says where to try again.
import { useEffect, useState, useSyncExternalStore } from 'react';

import { checkForUpdate } from '../../bridge/core';
import { useT } from '../../i18n';
import { readDismissedUpdate, writeDismissedUpdate } from '../prefs';
import { updateInstaller, type UpdateInstaller } from './installer';
import { bannerShows, realTimers, startCheckSchedule, type Timers } from './schedule';
import './update.css';

export interface UpdateBannerProps {
  check?: () => Promise<string | null>;
  installer?: UpdateInstaller;
  timers?: Timers;
}

export function UpdateBanner({ check = checkForUpdate, installer = updateInstaller, timers = realTimers }: UpdateBannerProps) {
  const t = useT();
  const [available, setAvailable] = useState<string | null>(null);
  // Read once per page: "Not now" hides the banner until a reload.
  const [dismissed, setDismissed] = useState<string | null>(() => readDismissedUpdate());
  const [failed, setFailed] = useState(false);
  const installing = useSyncExternalStore(
    (listener) => installer.subscribe(listener),
    () => installer.installing,
    () => installer.installing,
  );

  useEffect(() => {
    let live = true;
    const schedule = startCheckSchedule(() => {
      check().then(
        (version) => live && setAvailable(typeof version === 'string' && version !== '' ? version : null),
        () => undefined,
      );
    }, timers);
    const onVisible = () => {
      if (document.visibilityState === 'visible') {
        schedule.woke();
      }
    };
    const onFocus = () => schedule.woke();
    document.addEventListener('visibilitychange', onVisible);
    window.addEventListener('focus', onFocus);
    return () => {
      live = false;
      schedule.stop();
      document.removeEventListener('visibilitychange', onVisible);
      window.removeEventListener('focus', onFocus);
    };
  }, [check, timers]);

  if (!bannerShows(available, dismissed) || available === null) {
    return null;
  }
  const install = () => {
    setFailed(false);
    installer.run().catch(() => setFailed(true));
  };
  return (
    <div className="core-update-toast" role="status" aria-live="polite">
      <div className="core-update-toast-text">
        <strong>{installing ? t('Downloading and installing…') : t('Corvane {version} is ready', { version: available })}</strong>
        <span>
          {failed
            ? t('The update could not be installed. Try again from Settings → Updates.')
            : t('Signed update. Corvane closes and reopens on the new version.')}
        </span>
      </div>
      <button type="button" className="core-button core-button-primary" disabled={installing} onClick={install}>
        {installing ? t('Installing') : t('Update now')}
      </button>
      <button
        type="button"
        className="core-icon-action core-update-toast-close"
        aria-label={t('Not now')}
        title={t('Not now')}
        onClick={() => {
          writeDismissedUpdate(available);
          setDismissed(available);
        }}
      >
        ×
      </button>
    </div>
  );
}
