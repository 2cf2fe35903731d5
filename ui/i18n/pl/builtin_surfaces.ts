// Polish texts of the shared surface of the built-in plugins, keyed by the English text of the code.
import type { Catalogue } from '../entries';

export const builtinSurfaces: Catalogue = {
  'A plain text search across every record’s title, body and properties, through the public object API.':
    'Proste wyszukiwanie tekstu w tytułach, treści i właściwościach wszystkich rekordów, przez publiczny interfejs obiektów.',
  'Connect Google or Outlook, pick calendars and see events in each project’s Calendar tab. There is nothing to set workspace-wide.':
    'Połącz Google lub Outlook, wybierz kalendarze i oglądaj wydarzenia w karcie Kalendarz każdego projektu. Dla całej przestrzeni roboczej nie ma tu nic do ustawienia.',
  'Language inspection and future editor capabilities are exposed through a plugin boundary.':
    'Rozpoznawanie języka i przyszłe możliwości edytora są udostępniane przez granicę wtyczki.',
  'Export or import one note/project and its children. Whole-workspace backups live in Settings → Recovery, not here.':
    'Eksportuj lub importuj jedną notatkę/projekt wraz z elementami podrzędnymi. Kopie zapasowe całej przestrzeni roboczej są w Ustawienia → Odzyskiwanie, nie tutaj.',
  'Plugin-owned surface.': 'Powierzchnia należąca do wtyczki.',
  'This plugin has no dedicated surface yet.': 'Ta wtyczka nie ma jeszcze własnej powierzchni.',
  'Open a project, go to its Calendar tab, then Connections to add an external calendar. Turn on “Let plugins read your calendars” in Settings → Files & links first.':
    'Otwórz projekt, przejdź do jego karty Kalendarz, a potem do Połączeń, aby dodać kalendarz zewnętrzny. Najpierw włącz „Pozwól wtyczkom czytać Twoje kalendarze” w Ustawienia → Pliki i linki.',
  'Run a search to inspect workspace records.': 'Uruchom wyszukiwanie, aby przejrzeć rekordy przestrzeni roboczej.',
  'Results · {count}': 'Wyniki · {count}',
  Language: 'Język',
  'Code block': 'Blok kodu',
  'Inspect code': 'Zbadaj kod',
  'Code block inspected by the editor extension plugin.': 'Blok kodu zbadany przez wtyczkę rozszerzeń edytora.',
  '{lines} lines · {characters} characters': 'wiersze: {lines} · znaki: {characters}',
  'No inspection yet': 'Jeszcze nic nie zbadano',
  Export: 'Eksport',
  Import: 'Import',
  Item: 'Element',
  'Choose a note or project…': 'Wybierz notatkę lub projekt…',
  'Generate JSON export': 'Wygeneruj eksport JSON',
  'Export payload': 'Dane eksportu',
  'Export generated for the selected item and its children.': 'Wygenerowano eksport wybranego elementu i jego elementów podrzędnych.',
  'Choose a note or project to export.': 'Wybierz notatkę lub projekt do eksportu.',
  'Re-parent under': 'Przenieś pod',
  'Keep original location': 'Zachowaj pierwotne miejsce',
  'Import payload': 'Dane do importu',
  'Import JSON': 'Importuj JSON',
  'Imported {count} records.': {
    one: 'Zaimportowano {count} rekord.',
    few: 'Zaimportowano {count} rekordy.',
    many: 'Zaimportowano {count} rekordów.',
    other: 'Zaimportowano {count} rekordu.',
  },
};
