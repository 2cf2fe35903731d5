// The heading block every section page opens with: an eyebrow, a title, a
// one-line description and the section's icon. Texts are English and looked
// up here.
import type { ReactNode } from 'react';

import { useT } from '../i18n';
import { SettingsIcon } from './icons';
import type { SectionIcon } from './sections';

export interface SectionHeadingProps {
  eyebrow: string;
  title: string;
  description: string;
  icon: SectionIcon;
}

export function SectionHeading({ eyebrow, title, description, icon }: SectionHeadingProps) {
  const t = useT();
  return (
    <header className="core-settings-heading">
      <span className="core-settings-heading-icon">
        <SettingsIcon name={icon} />
      </span>
      <div>
        <p className="core-settings-eyebrow">{t(eyebrow)}</p>
        <h2 className="core-settings-title">{t(title)}</h2>
        <p className="core-settings-description">{t(description)}</p>
      </div>
    </header>
  );
}

// A section page: the class every page carries, its heading, its content.
export function SectionPage({ heading, children, className }: { heading: SectionHeadingProps; children?: ReactNode; className?: string }) {
  return (
    <section className={['core-settings-section', className].filter(Boolean).join(' ')}>
      <SectionHeading {...heading} />
      {children}
    </section>
  );
}
