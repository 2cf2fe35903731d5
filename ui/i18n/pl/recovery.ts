// Polish texts of the recovery screen: backups, the image sweep and the trash.
import type { Catalogue } from '../entries';

export const recovery: Catalogue = {
  'Workspace safety': 'Bezpieczeństwo obszaru roboczego',
  Backup: 'Kopia zapasowa',
  'Copies of the workspace database, kept on disk.': 'Kopie bazy danych obszaru roboczego, przechowywane na dysku.',
  'Database backup': 'Kopia bazy danych',
  'Create a copy of the current database before installing or changing plugins.':
    'Utwórz kopię bieżącej bazy danych przed instalacją lub zmianą wtyczek.',
  'Create database backup': 'Utwórz kopię bazy danych',
  'Creating…': 'Tworzenie…',
  'Backup created: {path}': 'Utworzono kopię: {path}',
  'Keep newest backups': 'Zachowuj najnowsze kopie',
  'Older backups beyond this count are deleted automatically, on both manual and automatic startup backups.':
    'Starsze kopie ponad tę liczbę są usuwane automatycznie, zarówno przy kopiach ręcznych, jak i automatycznych przy starcie.',
  Backups: 'Kopie zapasowe',
  'None yet — create one above, or drop a .db file into the backups folder.':
    'Jeszcze brak — utwórz kopię powyżej albo wrzuć plik .db do folderu kopii.',
  'Latest: {when} · {size} · keeping {count} of {max}': 'Najnowsza: {when} · {size} · zachowano {count} z {max}',
  'Open folder': 'Otwórz folder',
  'Show all {count}': 'Pokaż wszystkie ({count})',
  'Restore from this backup': 'Przywróć z tej kopii',
  'Delete backup': 'Usuń kopię',
  'Right-click a backup to delete it. A .db file copied into the backups folder shows up here too.':
    'Kliknij kopię prawym przyciskiem, aby ją usunąć. Plik .db skopiowany do folderu kopii też się tu pojawi.',
  'Restore {name}?': 'Przywrócić {name}?',
  'This replaces the current workspace database with this backup. The app will reload immediately after.':
    'To zastąpi bieżącą bazę danych obszaru roboczego tą kopią. Aplikacja od razu potem się przeładuje.',
  'Restoring…': 'Przywracanie…',
  'Storage cleanup': 'Porządki w plikach',
  'Pasted images that no note uses any more.': 'Wklejone obrazy, których żadna notatka już nie używa.',
  'Unused pasted images': 'Nieużywane wklejone obrazy',
  'Screenshots pasted into notes are stored as files. Check for ones no note, property or restorable version still uses.':
    'Zrzuty ekranu wklejone do notatek są zapisywane jako pliki. Sprawdź, których nie używa już żadna notatka, właściwość ani wersja do przywrócenia.',
  'Check for unused images': 'Szukaj nieużywanych obrazów',
  'Delete {count} unused files': {
    one: 'Usuń {count} nieużywany plik',
    few: 'Usuń {count} nieużywane pliki',
    many: 'Usuń {count} nieużywanych plików',
    other: 'Usuń {count} nieużywanego pliku',
  },
  'No unused images to remove.': 'Brak nieużywanych obrazów do usunięcia.',
  Trash: 'Kosz',
  'Empty.': 'Pusto.',
  'everything in the trash': 'całą zawartość kosza',
  'Delete {name} for good?': 'Usunąć {name} na zawsze?',
  'Object not found in Trash': 'Nie znaleziono obiektu w koszu',
  'Restored.': 'Przywrócono.',
  '{count} items deleted for good. {held} from an AI cleanup stay until its 24-hour undo ends.': {
    one: 'Usunięto na zawsze {count} element. Pozostałe z porządków AI ({held}) zostaną do końca 24-godzinnego cofania.',
    few: 'Usunięto na zawsze {count} elementy. Pozostałe z porządków AI ({held}) zostaną do końca 24-godzinnego cofania.',
    many: 'Usunięto na zawsze {count} elementów. Pozostałe z porządków AI ({held}) zostaną do końca 24-godzinnego cofania.',
    other: 'Usunięto na zawsze {count} elementu. Pozostałe z porządków AI ({held}) zostaną do końca 24-godzinnego cofania.',
  },
  'How restoring works': 'Jak działa przywracanie',
  'Backups stay on this computer. Restoring replaces your current notes with the backup, and the backup is checked before anything is replaced.':
    'Kopie zostają na tym komputerze. Przywrócenie zastępuje bieżące notatki kopią, a kopia jest sprawdzana, zanim cokolwiek zostanie zastąpione.',
  Note: 'Notatka',
  Workspace: 'Obszar roboczy',
  Project: 'Projekt',
  Issue: 'Zgłoszenie',
  'Work item': 'Zadanie robocze',
};
