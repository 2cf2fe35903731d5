// Polish texts of the settings screens, the update banner and the project
// links, keyed by the English text of the code.
import type { Catalogue } from '../entries';

export const settings: Catalogue = {
  // Frame
  Settings: 'Ustawienia',
  Back: 'Wstecz',
  'Core settings sections': 'Sekcje ustawień',
  'Settings sections': 'Sekcje ustawień',
  Appearance: 'Wygląd',
  'Theme and density': 'Motyw i gęstość',
  Languages: 'Języki',
  'Language packs': 'Pakiety językowe',
  Editor: 'Edytor',
  'Writing and slash commands': 'Pisanie i polecenia z ukośnikiem',
  'Files & links': 'Pliki i linki',
  'Workspace structure': 'Struktura obszaru roboczego',
  Hotkeys: 'Skróty',
  'Keys for commands': 'Klawisze poleceń',
  Plugins: 'Wtyczki',
  'Enabled, catalogue, market': 'Włączone, katalog, sklep',
  Recovery: 'Odzyskiwanie',
  'Backups and trash': 'Kopie zapasowe i kosz',
  'MCP server': 'Serwer MCP',
  'Connect AI assistants, choose what they may do, review cleanup requests':
    'Połącz asystentów AI, wybierz, co mogą robić, przeglądaj prośby o porządki',
  '{count} waiting': { one: '{count} czeka', few: '{count} czekają', many: '{count} czeka', other: '{count} czeka' },
  Updates: 'Aktualizacje',
  'Check and install': 'Sprawdzanie i instalacja',
  About: 'O programie',
  'Version and API': 'Wersja i API',

  // Hotkeys
  'Keyboard shortcuts': 'Skróty klawiszowe',
  'Shortcuts stay close to the writing workflow and avoid adding permanent toolbar controls.':
    'Skróty trzymają się pisania i nie dokładają stałych przycisków na pasku.',
  'Core shortcuts': 'Skróty podstawowe',
  'Built into Core and not configurable.': 'Wbudowane w rdzeń, bez możliwości zmiany.',
  'Open settings': 'Otwórz ustawienia',
  'Open search': 'Otwórz wyszukiwanie',
  'Back to the previous note': 'Wróć do poprzedniej notatki',
  'Open plugin commands in the editor': 'Otwórz polecenia wtyczek w edytorze',
  'Close the active menu': 'Zamknij otwarte menu',
  'Plugin shortcuts': 'Skróty wtyczek',
  'No plugin commands are active. Enable a plugin in Plugin Matrix to give it a shortcut.':
    'Żadne polecenie wtyczki nie jest aktywne. Włącz wtyczkę w Plugin Matrix, aby nadać jej skrót.',

  // Project links
  'This address is not set up in this build.': 'Ten adres nie jest ustawiony w tej wersji.',
};
