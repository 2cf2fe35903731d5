// Polish texts of the interface, keyed by the English text of the code.
// Plural objects carry one (1), few (2-4, 22-24, ...), many (0, 5-21, ...)
// and other (fractions).
import type { Catalogue } from './entries';

export const pl: Catalogue = {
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
};
