// Which page component shows each settings section. A section with no page
// registered is left out of the section list. Pages register once, when
// ./pages is imported (the settings screen imports it); tests may register
// and clear their own.
import type { ComponentType } from 'react';

import type { SettingsSection } from '../shell/navigation';

// What every section page is given by the settings screen.
export interface SettingsPageProps {
  // Opens another settings section (as the section list does).
  openSection: (id: SettingsSection) => void;
}

export type SettingsPage = ComponentType<SettingsPageProps>;

const pages = new Map<SettingsSection, SettingsPage>();

// Registers (or replaces) the page of `id`.
export function registerSettingsPage(id: SettingsSection, page: SettingsPage): void {
  pages.set(id, page);
}

export function settingsPage(id: SettingsSection): SettingsPage | null {
  return pages.get(id) ?? null;
}

export function hasSettingsPage(id: SettingsSection): boolean {
  return pages.has(id);
}

// Tests only: forgets every registration.
export function clearSettingsPages(): void {
  pages.clear();
}
