// Polish texts of the interface, keyed by the English text of the code.
// Plural objects carry one (1), few (2-4, 22-24, ...), many (0, 5-21, ...)
// and other (fractions).
import type { Catalogue } from './entries';
import { conflictsPl } from './pl/conflicts';
import { mcp } from './pl/mcp';
import { recovery } from './pl/recovery';
import { settings } from './pl/settings';
import { help } from './pl/help';
import { search } from './pl/search';
import { plugins } from './pl/plugins';
import { builtins } from './pl/builtins';
import { builtinSurfaces } from './pl/builtin_surfaces';
import { pluginSettings } from './pl/plugin_settings';
import { menus } from './pl/menus';
import { themes } from './pl/themes';
import { codeTools } from './pl/code_tools';
import { properties } from './pl/properties';
import { work } from './pl/work';
import { renders } from './pl/renders';
import { automations } from './pl/automations';
import { whiteboard } from './pl/whiteboard';
import { exportTexts } from './pl/export';
import { views } from './pl/views';
import { timeline } from './pl/timeline';
import { dashboard } from './pl/dashboard';
import { queries } from './pl/queries';
import { typewriter } from './pl/typewriter';
import { typewriterWorld } from './pl/typewriter_world';
import { workspaceDashboard } from './pl/workspace_dashboard';
import { calendar } from './pl/calendar';
import { finance } from './pl/finance';
import { objectPage } from './pl/object_page';

export const pl: Catalogue = {
  ...conflictsPl,
  ...settings,
  ...recovery,
  ...mcp,
  ...help,
  ...search,
  ...plugins,
  ...builtins,
  ...builtinSurfaces,
  ...pluginSettings,
  ...menus,
  ...themes,
  ...codeTools,
  ...properties,
  ...work,
  ...renders,
  ...automations,
  ...whiteboard,
  ...exportTexts,
  ...timeline,
  ...dashboard,
  ...queries,
  ...typewriter,
  ...typewriterWorld,
  ...workspaceDashboard,
  ...calendar,
  ...finance,
  ...objectPage,
  // Tray
  'Show Corvane': 'Pokaż Corvane',
  Quit: 'Zakończ',
  'Corvane - a place for what matters': 'Corvane – miejsce na to, co ważne',

  // Shared components
  Close: 'Zamknij',
  'Enter a valid date.': 'Wpisz poprawną datę.',
  'Previous month': 'Poprzedni miesiąc',
  'Next month': 'Następny miesiąc',
  Time: 'Godzina',

  // Counts
  '{count} backlinks': {
    one: '{count} link zwrotny',
    few: '{count} linki zwrotne',
    many: '{count} linków zwrotnych',
    other: '{count} linku zwrotnego',
  },
  '{count} places in the interface': {
    one: '{count} miejsce w interfejsie',
    few: '{count} miejsca w interfejsie',
    many: '{count} miejsc w interfejsie',
    other: '{count} miejsca w interfejsie',
  },
  '{count} more commands': {
    one: 'jeszcze {count} polecenie',
    few: 'jeszcze {count} polecenia',
    many: 'jeszcze {count} poleceń',
    other: 'jeszcze {count} polecenia',
  },
  '{count} words': { one: '{count} słowo', few: '{count} słowa', many: '{count} słów', other: '{count} słowa' },
  '{count} characters': { one: '{count} znak', few: '{count} znaki', many: '{count} znaków', other: '{count} znaku' },
  '{count} items': { one: '{count} element', few: '{count} elementy', many: '{count} elementów', other: '{count} elementu' },
  '{name} contains {count} items.': {
    one: '{name} zawiera {count} element.',
    few: '{name} zawiera {count} elementy.',
    many: '{name} zawiera {count} elementów.',
    other: '{name} zawiera {count} elementu.',
  },
  '{count} items will move to the trash, including {name}.': {
    one: '{count} element trafi do kosza, w tym {name}.',
    few: '{count} elementy trafią do kosza, w tym {name}.',
    many: '{count} elementów trafi do kosza, w tym {name}.',
    other: '{count} elementu trafi do kosza, w tym {name}.',
  },
  '{count} days ago': { one: '{count} dzień temu', few: '{count} dni temu', many: '{count} dni temu', other: '{count} dnia temu' },
  'in {count} days': { one: 'za {count} dzień', few: 'za {count} dni', many: 'za {count} dni', other: 'za {count} dnia' },
  '{count} days': { one: '{count} dzień', few: '{count} dni', many: '{count} dni', other: '{count} dnia' },
  'Exported {count} objects to “{file}”.': {
    one: 'Wyeksportowano {count} obiekt do „{file}”.',
    few: 'Wyeksportowano {count} obiekty do „{file}”.',
    many: 'Wyeksportowano {count} obiektów do „{file}”.',
    other: 'Wyeksportowano {count} obiektu do „{file}”.',
  },
  'Imported {count} objects.': {
    one: 'Zaimportowano {count} obiekt.',
    few: 'Zaimportowano {count} obiekty.',
    many: 'Zaimportowano {count} obiektów.',
    other: 'Zaimportowano {count} obiektu.',
  },
  'Removed {count} unused images.': {
    one: 'Usunięto {count} nieużywany obraz.',
    few: 'Usunięto {count} nieużywane obrazy.',
    many: 'Usunięto {count} nieużywanych obrazów.',
    other: 'Usunięto {count} nieużywanego obrazu.',
  },
  '{count} items moved to the trash.': {
    one: 'Przeniesiono do kosza {count} element.',
    few: 'Przeniesiono do kosza {count} elementy.',
    many: 'Przeniesiono do kosza {count} elementów.',
    other: 'Przeniesiono do kosza {count} elementu.',
  },
  '{count} items deleted for good.': {
    one: 'Trwale usunięto {count} element.',
    few: 'Trwale usunięto {count} elementy.',
    many: 'Trwale usunięto {count} elementów.',
    other: 'Trwale usunięto {count} elementu.',
  },
  'Create {count} tasks': {
    one: 'Utwórz {count} zadanie',
    few: 'Utwórz {count} zadania',
    many: 'Utwórz {count} zadań',
    other: 'Utwórz {count} zadania',
  },
  '{count} items · restored to where they were, unchanged.': {
    one: '{count} element · przywrócony na swoje miejsce, bez zmian.',
    few: '{count} elementy · przywrócone na swoje miejsca, bez zmian.',
    many: '{count} elementów · przywróconych na swoje miejsca, bez zmian.',
    other: '{count} elementu · przywrócone na swoje miejsca, bez zmian.',
  },
  '{count} plugin package files from “Install .zip”, already unpacked and no longer needed.': {
    one: '{count} plik pakietu wtyczki z „Install .zip”, już rozpakowany i niepotrzebny.',
    few: '{count} pliki pakietów wtyczek z „Install .zip”, już rozpakowane i niepotrzebne.',
    many: '{count} plików pakietów wtyczek z „Install .zip”, już rozpakowanych i niepotrzebnych.',
    other: '{count} pliku pakietów wtyczek z „Install .zip”, już rozpakowanego i niepotrzebnego.',
  },
  // Interface shell: frame, start-up, open-with, error page
  Notes: 'Notatki',
  'All notes': 'Wszystkie notatki',
  'Show notes and menu': 'Pokaż notatki i menu',
  Untitled: 'Bez tytułu',
  'Your workspace is empty.': 'Twoja przestrzeń robocza jest pusta.',
  'Working…': 'Trwa praca…',
  'This view could not be displayed': 'Nie udało się wyświetlić tego widoku',
  Reload: 'Wczytaj ponownie',
  'Markdown file "{name}" exceeds the 5 MB limit.': 'Plik Markdown „{name}” przekracza limit 5 MB.',
  'Markdown file "{name}" must be encoded as UTF-8.': 'Plik Markdown „{name}” musi być zakodowany w UTF-8.',
  'Could not open Markdown file "{name}".': 'Nie udało się otworzyć pliku Markdown „{name}”.',
  'Could not open Markdown files.': 'Nie udało się otworzyć plików Markdown.',
  'This Markdown file changed since it was imported.': 'Ten plik Markdown zmienił się od czasu importu.',
  'This Markdown file was imported earlier.': 'Ten plik Markdown został już wcześniej zaimportowany.',
  'Import again': 'Importuj ponownie',
  'Could not import Markdown again.': 'Nie udało się ponownie zaimportować pliku Markdown.',
  // Note editor: selection toolbar, table menu, code blocks, special blocks, links
  Bold: 'Pogrubienie',
  Italic: 'Kursywa',
  Underline: 'Podkreślenie',
  Strikethrough: 'Przekreślenie',
  Highlight: 'Wyróżnienie',
  'Highlight {colour}': 'Wyróżnienie: {colour}',
  Heading: 'Nagłówek',
  Link: 'Link',
  'Insert footnote (Ctrl+Alt+F)': 'Wstaw przypis (Ctrl+Alt+F)',
  'Insert row above': 'Wstaw wiersz powyżej',
  'Insert row below': 'Wstaw wiersz poniżej',
  'Delete row': 'Usuń wiersz',
  'Insert column left': 'Wstaw kolumnę po lewej',
  'Insert column right': 'Wstaw kolumnę po prawej',
  'Delete column': 'Usuń kolumnę',
  'Code language': 'Język kodu',
  Format: 'Formatuj',
  Copy: 'Kopiuj',
  Columns: 'Kolumny',
  Calendar: 'Kalendarz',
  'Ctrl+click to open {url}': 'Ctrl+kliknięcie otwiera {url}',
  '{language} · edit': '{language} · edytuj',
  // Notes section
  'Start writing…': 'Zacznij pisać…',
  'Note content': 'Treść notatki',
  'Describe the project…': 'Opisz projekt…',
  'Describe this folder…': 'Opisz ten folder…',
  // Wiki links, backlinks and version history
  Backlinks: 'Linki zwrotne',
  'No backlinks yet': 'Brak linków zwrotnych',
  'Link another note with [[title]] to see it here.': 'Dodaj w innej notatce link [[tytuł]], aby pojawiła się tutaj.',
  'Open source note': 'Otwórz notatkę źródłową',
  'Untitled note': 'Notatka bez tytułu',
  'Links here': 'Linkuje tutaj',
  'Depends on this': 'Zależy od tego',
  'Blocked by this': 'Blokowane przez to',
  'No note found for [[{target}]].': 'Nie znaleziono notatki dla [[{target}]].',
  'Version history': 'Historia wersji',
  'Loading…': 'Wczytywanie…',
  'No earlier versions yet.': 'Nie ma jeszcze wcześniejszych wersji.',
  'This device': 'To urządzenie',
  'Another device': 'Inne urządzenie',
  Restored: 'Przywrócona',
  'Earlier version': 'Wcześniejsza wersja',
  Current: 'Bieżąca',
  '…preview cut off': '…podgląd ucięty',
  'Preview is available for notes only.': 'Podgląd jest dostępny tylko dla notatek.',
  'Restore this version': 'Przywróć tę wersję',
  'Restored the version from {when}.': 'Przywrócono wersję z {when}.',
  'Delete this version': 'Usuń tę wersję',
  'Clear history': 'Wyczyść historię',
  'Click again to clear all versions': 'Kliknij ponownie, aby usunąć wszystkie wersje',
  // Sidebar tree: rows, row menu, delete confirmation, move dialog and their notices
  'Collapse {title}': 'Zwiń {title}',
  'Expand {title}': 'Rozwiń {title}',
  'Opens on start': 'Otwiera się na starcie',
  Rename: 'Zmień nazwę',
  'Move to…': 'Przenieś do…',
  'New inside…': 'Nowy w środku…',
  'New note': 'Nowa notatka',
  Folder: 'Folder',
  Duplicate: 'Duplikuj',
  "Don't open on start": 'Nie otwieraj na starcie',
  'Open on start': 'Otwieraj na starcie',
  'Protect from AI': 'Chroń przed AI',
  'Stop protecting from AI': 'Przestań chronić przed AI',
  'Move {name} to the trash?': 'Przenieść {name} do kosza?',
  'You can restore it from Settings → Recovery.': 'Możesz to przywrócić w Ustawienia → Odzyskiwanie.',
  'Everything inside goes to the trash with it.': 'Cała zawartość trafi razem z nim do kosza.',
  'You can restore them from Settings → Recovery.': 'Możesz je przywrócić w Ustawienia → Odzyskiwanie.',
  'Top level': 'Najwyższy poziom',
  'Find a destination': 'Znajdź miejsce docelowe',
  Projects: 'Projekty',
  Folders: 'Foldery',
  'Other destinations': 'Inne miejsca',
  'No matches': 'Brak wyników',
  'Nothing to move it into yet. Create a folder first.': 'Nie ma jeszcze dokąd tego przenieść. Najpierw utwórz folder.',
  'Moved.': 'Przeniesiono.',
  'Moved to top level.': 'Przeniesiono na najwyższy poziom.',
  'Move undone.': 'Cofnięto przeniesienie.',
  Undo: 'Cofnij',
  'This item has changed. Open it again before moving it.': 'Ten element się zmienił. Otwórz go ponownie, zanim go przeniesiesz.',
  'The destination is in the Trash or no longer exists.': 'Miejsce docelowe jest w koszu lub już nie istnieje.',
  'Duplicated.': 'Zduplikowano.',
  'Protected from AI.': 'Chronione przed AI.',
  'No longer protected from AI.': 'Ochrona przed AI wyłączona.',
  '{name} (copy)': '{name} (kopia)',
  'New folder': 'Nowy folder',
  ...views,
};
