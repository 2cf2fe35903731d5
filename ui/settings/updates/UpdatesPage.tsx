// Updates: the installed version, checking and installing, and starting at
// login. Check and install failures show only as the error state.
import { useEffect, useState, useSyncExternalStore } from 'react';

import { checkForUpdate, isAutostartEnabled, setAutostart } from '../../bridge/core';
import { APP_VERSION } from '../../common/version';
import { useT } from '../../i18n';
import { Switch } from '../../shell/components';
import { updateInstaller, type UpdateInstaller } from '../../shell/update/installer';
import '../../shell/update/update.css';
import { SettingsRow } from '../parts';
import { SectionPage } from '../SectionHeading';
import { nextUpdateState, updateButton, updateTitle, type UpdateEvent, type UpdateState } from './state';

export interface UpdatesPageProps {
  check?: () => Promise<string | null>;
  installer?: UpdateInstaller;
  autostart?: { read: () => Promise<boolean>; write: (enabled: boolean) => Promise<void> };
}

const AUTOSTART = { read: isAutostartEnabled, write: setAutostart };

function LaunchAtStartup({ read, write }: { read: () => Promise<boolean>; write: (enabled: boolean) => Promise<void> }) {
  const t = useT();
  // null: not read yet; 'unavailable': reading failed.
  const [on, setOn] = useState<boolean | null | 'unavailable'>(null);
  const [pending, setPending] = useState(false);
  useEffect(() => {
    let live = true;
    read().then(
      (value) => live && setOn(value === true),
      () => live && setOn('unavailable'),
    );
    return () => {
      live = false;
    };
  }, [read]);
  return (
    <SettingsRow title="Launch at startup" description="Starts Corvane automatically when you sign in to this machine.">
      {on === 'unavailable' ? (
        <span className="core-settings-status">{t('Not available here')}</span>
      ) : (
        <Switch
          ariaLabel={t('Launch at startup')}
          checked={on === true}
          disabled={on === null || pending}
          onChange={(wanted) => {
            setPending(true);
            write(wanted)
              .then(
                () => setOn(wanted),
                () => undefined,
              )
              .finally(() => setPending(false));
          }}
        />
      )}
    </SettingsRow>
  );
}

export function UpdatesPage({ check = checkForUpdate, installer = updateInstaller, autostart = AUTOSTART }: UpdatesPageProps) {
  const t = useT();
  const [state, setState] = useState<UpdateState>({ kind: 'idle' });
  const send = (event: UpdateEvent) => setState((current) => nextUpdateState(current, event));
  const installing = useSyncExternalStore(
    (listener) => installer.subscribe(listener),
    () => installer.installing,
    () => installer.installing,
  );
  // An install started from the banner shows here too.
  const shown: UpdateState = installing && state.kind !== 'installing' ? { kind: 'installing', version: '' } : state;

  const runCheck = () => {
    send({ type: 'check' });
    check().then(
      (version) => send({ type: 'checked', version: typeof version === 'string' && version !== '' ? version : null }),
      () => send({ type: 'failed' }),
    );
  };
  const runInstall = () => {
    send({ type: 'install' });
    installer.run().catch(() => send({ type: 'failed' }));
  };

  const title = updateTitle(shown);
  const button = updateButton(shown);
  return (
    <SectionPage
      heading={{
        eyebrow: 'Updates',
        title: 'Keep Corvane current',
        description: 'Checks the signed release feed and installs updates without leaving the app.',
        icon: 'updates',
      }}
    >
      <SettingsRow title="Installed version">
        <span>{APP_VERSION}</span>
      </SettingsRow>
      <div className="core-settings-row core-settings-action core-settings-action-wide core-update-actions">
        <div className="core-settings-row-text">
          {shown.kind === 'current' ? (
            <span className="core-update-chip">{t(title.text)}</span>
          ) : (
            <span className="core-settings-row-title">{t(title.text, title.values)}</span>
          )}
          <span className="core-settings-row-description">{t('Updates are only accepted when their signature matches the key embedded in Corvane.')}</span>
        </div>
        <button
          type="button"
          className={[
            'core-button',
            button.primary ? 'core-button-primary' : 'core-button-secondary',
            'core-update-button',
            shown.kind === 'checking' ? 'is-checking' : '',
          ]
            .filter(Boolean)
            .join(' ')}
          disabled={button.disabled}
          onClick={() => (shown.kind === 'available' ? runInstall() : runCheck())}
        >
          {t(button.text)}
        </button>
      </div>
      <LaunchAtStartup read={autostart.read} write={autostart.write} />
    </SectionPage>
  );
}
