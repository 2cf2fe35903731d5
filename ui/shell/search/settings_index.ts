// The settings the sidebar search finds: section, plugins tab, label, hint and
// keywords (English and Polish without accents). Labels and hints are looked
// up through the interface texts when shown.
import type { PluginsTab, SettingsSection } from '../navigation';

export interface SettingsEntry {
  section: SettingsSection;
  tab: PluginsTab | null;
  label: string;
  hint: string;
  keywords: string;
}

export const SETTINGS_INDEX: readonly SettingsEntry[] = [
  {
    section: 'appearance',
    tab: null,
    label: 'Appearance',
    hint: 'Theme, dark mode, density',
    keywords: 'theme dark night midnight light paper colour color density compact motyw ciemny jasny wyglad',
  },
  {
    section: 'appearance',
    tab: null,
    label: 'Sidebar tree',
    hint: 'Auto-expand to the open note',
    keywords: 'sidebar tree auto expand manual folders navigation drzewo boczny automatycznie rozwijanie recznie foldery',
  },
  {
    section: 'languages',
    tab: null,
    label: 'Languages',
    hint: 'Interface language and language packs',
    keywords: 'language languages translation translate polish english pack install jezyk jezyki tlumaczenie polski angielski pakiet',
  },
  {
    section: 'editor',
    tab: null,
    label: 'Editor',
    hint: 'Writing, slash menu, print',
    keywords: 'editor writing slash markdown pdf print font edytor pisanie drukuj backlinks document stats words characters odnosniki statystyki',
  },
  {
    section: 'files',
    tab: null,
    label: 'Files & links',
    hint: 'Workspace structure and links',
    keywords: 'files links folders structure import export pliki linki foldery',
  },
  { section: 'hotkeys', tab: null, label: 'Hotkeys', hint: 'Keyboard shortcuts', keywords: 'hotkeys keyboard shortcuts keys skroty klawisze klawiatura' },
  {
    section: 'plugins',
    tab: 'all',
    label: 'Plugins',
    hint: 'Everything installed, plus the market',
    keywords: 'plugins features optional wtyczki funkcje enabled active core market install catalogue instalacja sklep katalog',
  },
  {
    section: 'plugins',
    tab: 'market',
    label: 'Plugin market',
    hint: 'Install plugins from the market',
    keywords: 'install plugin folder zip developer pack instalacja wtyczka market sklep',
  },
  {
    section: 'files',
    tab: null,
    label: 'Let plugins read pasted images',
    hint: 'Needed to sync pictures and to put them in reports',
    keywords: 'images pictures screenshots sync media reports export obrazy zdjecia zrzuty synchronizacja raport eksport',
  },
  {
    section: 'files',
    tab: null,
    label: 'Let plugins read your calendars',
    hint: 'Needed to connect Google or Outlook in the Calendar tab',
    keywords: 'calendar google outlook events sync kalendarz wydarzenia synchronizacja',
  },
  {
    section: 'plugins',
    tab: 'all',
    label: 'Plugin settings',
    hint: 'Configure active plugins',
    keywords: 'plugin settings configure ustawienia wtyczek panels panele',
  },
  {
    section: 'recovery',
    tab: null,
    label: 'Recovery',
    hint: 'Backups, trash, restore',
    keywords: 'backup backups restore trash bin recovery safety kopia zapasowa kosz przywroc',
  },
  {
    section: 'ai-cleanup',
    tab: null,
    label: 'MCP server',
    hint: 'Connect AI assistants, choose what they may do, review cleanup requests',
    keywords:
      'ai mcp server cleanup delete trash assistant model claude codex connect edits finance serwer sprzatanie usun kosz polacz edycja finanse',
  },
  {
    section: 'updates',
    tab: null,
    label: 'Updates',
    hint: 'Version and installing updates',
    keywords: 'update updates version install upgrade aktualizacja wersja',
  },
  { section: 'about', tab: null, label: 'About', hint: 'Version, API, storage', keywords: 'about version wersja api storage build o programie informacje licencja' },
];
