// Opening a settings section from anywhere in the page: the shell hears the
// page event and shows that section.
import { SETTINGS_NAVIGATE_EVENT, type SettingsSection } from '../shell/navigation';

export { SETTINGS_NAVIGATE_EVENT };

export function openSettingsSection(id: SettingsSection, target: EventTarget = window): void {
  target.dispatchEvent(new CustomEvent(SETTINGS_NAVIGATE_EVENT, { detail: { settingsSection: id } }));
}
