// The settings sections in the order the section list shows them, with their
// labels and tooltips (English, looked up at display time) and icons.
import type { SettingsSection } from '../shell/navigation';

export type SectionIcon =
  | 'appearance'
  | 'languages'
  | 'editor'
  | 'files'
  | 'hotkeys'
  | 'plugins'
  | 'recovery'
  | 'ai-cleanup'
  | 'updates'
  | 'about';

export interface SectionEntry {
  id: SettingsSection;
  label: string;
  tooltip: string;
  icon: SectionIcon;
}

export const SECTION_ENTRIES: readonly SectionEntry[] = [
  { id: 'appearance', label: 'Appearance', tooltip: 'Theme and density', icon: 'appearance' },
  { id: 'languages', label: 'Languages', tooltip: 'Language packs', icon: 'languages' },
  { id: 'editor', label: 'Editor', tooltip: 'Writing and slash commands', icon: 'editor' },
  { id: 'files', label: 'Files & links', tooltip: 'Workspace structure', icon: 'files' },
  { id: 'hotkeys', label: 'Hotkeys', tooltip: 'Keys for commands', icon: 'hotkeys' },
  { id: 'plugins', label: 'Plugins', tooltip: 'Enabled, catalogue, market', icon: 'plugins' },
  { id: 'recovery', label: 'Recovery', tooltip: 'Backups and trash', icon: 'recovery' },
  {
    id: 'ai-cleanup',
    label: 'MCP server',
    tooltip: 'Connect AI assistants, choose what they may do, review cleanup requests',
    icon: 'ai-cleanup',
  },
  { id: 'updates', label: 'Updates', tooltip: 'Check and install', icon: 'updates' },
  { id: 'about', label: 'About', tooltip: 'Version and API', icon: 'about' },
];

// The sections that have a page, in list order.
export function listedSections(hasPage: (id: SettingsSection) => boolean): SectionEntry[] {
  return SECTION_ENTRIES.filter((entry) => hasPage(entry.id));
}

// The section to show for `wanted`: itself when it has a page, else the
// first listed one (null when no section has a page).
export function shownSection(wanted: SettingsSection, hasPage: (id: SettingsSection) => boolean): SettingsSection | null {
  if (hasPage(wanted)) {
    return wanted;
  }
  return listedSections(hasPage)[0]?.id ?? null;
}
