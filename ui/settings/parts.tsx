// Building blocks of the section pages: a titled group and a row with a
// title, a description and its control.
import type { ReactNode } from 'react';

import { useT } from '../i18n';

export function SettingsGroup({
  title,
  description,
  action,
  className,
  children,
}: {
  title: string;
  description?: string;
  action?: ReactNode;
  className?: string;
  children?: ReactNode;
}) {
  const t = useT();
  return (
    <section className={['core-settings-group', className].filter(Boolean).join(' ')}>
      <div className="core-settings-group-head">
        <div>
          <h3 className="core-settings-group-title">{t(title)}</h3>
          {description !== undefined && <p className="core-settings-group-description">{t(description)}</p>}
        </div>
        {action}
      </div>
      {children}
    </section>
  );
}

// One setting. `title` and `description` are looked up; `tooltip` too.
export function SettingsRow({
  title,
  description,
  tooltip,
  className,
  children,
}: {
  title: string;
  description?: string;
  tooltip?: string;
  className?: string;
  children?: ReactNode;
}) {
  const t = useT();
  return (
    <div className={['core-settings-row', className].filter(Boolean).join(' ')} title={tooltip === undefined ? undefined : t(tooltip)}>
      <div className="core-settings-row-text">
        <span className="core-settings-row-title">{t(title)}</span>
        {description !== undefined && <span className="core-settings-row-description">{t(description)}</span>}
      </div>
      <div className="core-settings-row-control">{children}</div>
    </div>
  );
}
