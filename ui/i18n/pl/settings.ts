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

  // Appearance
  'How Corvane looks': 'Jak wygląda Corvane',
  'These settings apply to this device and do not change your notes.': 'Te ustawienia dotyczą tego urządzenia i nie zmieniają notatek.',
  Theme: 'Motyw',
  'Light, dark, or whatever your desktop is set to.': 'Jasny, ciemny albo taki, jak ustawiono na pulpicie.',
  'Follow system': 'Jak w systemie',
  Daylight: 'Dzienny',
  Midnight: 'Nocny',
  'Notification sound': 'Dźwięk powiadomień',
  "Played when a reminder or a plugin's notification shows inside Corvane. Desktop notifications keep their own sound.":
    'Odtwarzany, gdy w Corvane pojawia się przypomnienie lub powiadomienie wtyczki. Powiadomienia pulpitu mają własny dźwięk.',
  None: 'Brak',
  'Soft chime': 'Delikatny dzwonek',
  Bell: 'Dzwon',
  Pop: 'Pyknięcie',
  Preview: 'Odsłuchaj',
  'Interface size': 'Rozmiar interfejsu',
  'Bigger or smaller everything. Ctrl and + or − change it anywhere, Ctrl+0 resets it.':
    'Wszystko większe lub mniejsze. Ctrl i + lub − zmieniają rozmiar wszędzie, Ctrl+0 go przywraca.',
  Density: 'Gęstość',
  'Change spacing in lists, cards and the editor.': 'Zmienia odstępy na listach, kartach i w edytorze.',
  Comfortable: 'Wygodna',
  Compact: 'Zwarta',
  'Sidebar tree': 'Drzewo w panelu bocznym',
  'Auto-expand to the open note': 'Rozwijaj do otwartej notatki',
  'Manual (only what I expand)': 'Ręcznie (tylko to, co rozwinę)',
  'Code blocks': 'Bloki kodu',
  'How code looks in notes on this device. Text settings above do not change it.':
    'Jak wygląda kod w notatkach na tym urządzeniu. Ustawienia tekstu powyżej go nie zmieniają.',
  Reset: 'Przywróć',
  'Code font size': 'Rozmiar czcionki kodu',
  'Code line height': 'Wysokość wiersza kodu',
  'Long code lines': 'Długie wiersze kodu',
  Wrap: 'Zawijaj',
  'Scroll sideways': 'Przewijaj w bok',
  'Tab width': 'Szerokość tabulatora',
  'In spaces.': 'W spacjach.',
  '{value} (default)': '{value} (domyślnie)',

  // Editor
  Writing: 'Pisanie',
  'How notes behave while you write.': 'Jak zachowują się notatki podczas pisania.',
  'Backlinks and document stats': 'Linki zwrotne i statystyki dokumentu',
  'Show backlinks, words and characters below the note.': 'Pokazuj pod notatką linki zwrotne, słowa i znaki.',

  // Files & links
  'What plugins may read, how a note prints, and folders you have linked.':
    'Co mogą czytać wtyczki, jak drukuje się notatka i jakie foldery są połączone.',
  'Plugin permissions': 'Uprawnienia wtyczek',
  'Off until you turn them on. Each asks once when you do.': 'Wyłączone, dopóki ich nie włączysz. Każde raz o to zapyta.',
  'Let plugins read pasted images': 'Pozwól wtyczkom czytać wklejone obrazy',
  'Needed to sync pictures between devices and to put them in reports.':
    'Potrzebne do synchronizacji obrazów między urządzeniami i do umieszczania ich w raportach.',
  'Turning it on asks once, natively. While on, every active plugin can read every image you have pasted and send it anywhere.':
    'Włączenie raz zapyta w oknie systemowym. Gdy jest włączone, każda aktywna wtyczka może czytać każdy wklejony obraz i wysłać go dokądkolwiek.',
  'Let plugins read your calendars': 'Pozwól wtyczkom czytać Twoje kalendarze',
  "Lets a project's Calendar tab show your Google or Outlook calendar.":
    'Karta Kalendarz projektu może wtedy pokazać Twój kalendarz Google lub Outlook.',
  'Turning it on asks once, natively. The Calendar tab can then open a Google or Microsoft sign-in and read the calendars you pick.':
    'Włączenie raz zapyta w oknie systemowym. Karta Kalendarz może wtedy otworzyć logowanie Google lub Microsoft i czytać wybrane kalendarze.',
  'PDF export': 'Eksport do PDF',
  'Applied to “Print / Save as PDF” from a note.': 'Dotyczy polecenia „Drukuj / Zapisz jako PDF” w notatce.',
  'PDF text size': 'Rozmiar tekstu w PDF',
  'Body size in points for “Print / Save as PDF”. Headings scale with it.':
    'Rozmiar tekstu w punktach dla „Drukuj / Zapisz jako PDF”. Nagłówki skalują się razem z nim.',
  'PDF page margin': 'Margines strony PDF',
  'Applied on every side of the printed page.': 'Stosowany z każdej strony drukowanej kartki.',
  'PDF title heading': 'Tytuł w PDF',
  'Print the note name as a heading on the first page.': 'Drukuj nazwę notatki jako nagłówek na pierwszej stronie.',
  'PDF export date': 'Data eksportu w PDF',
  "Print today's date under the title.": 'Drukuj dzisiejszą datę pod tytułem.',
  'PDF full-width images': 'Obrazy na całą szerokość w PDF',
  'Stretch every screenshot to the text width instead of its own size.':
    'Rozciągaj każdy zrzut ekranu do szerokości tekstu zamiast jego własnego rozmiaru.',
  'Linked folders': 'Połączone foldery',
  'Folders you picked stay readable until you unlink them. Every active plugin can read them.':
    'Wybrane foldery pozostają dostępne, dopóki ich nie odłączysz. Każda aktywna wtyczka może je czytać.',
  'No folders are linked. One is added whenever you pick a folder or a plugin package.':
    'Żaden folder nie jest połączony. Folder dochodzi, gdy wybierzesz folder lub pakiet wtyczki.',
  'Installed package files': 'Pliki zainstalowanych pakietów',
  'Unlink all': 'Odłącz wszystkie',
  Unlink: 'Odłącz',

  // Plugins
  'Everything installed, and the market to add more. Pick one to read what it does and change its settings.':
    'Wszystko, co zainstalowane, i sklep, by dodać więcej. Wybierz wtyczkę, by przeczytać, co robi, i zmienić jej ustawienia.',
  All: 'Wszystkie',
  Market: 'Sklep',
  'Corner helper': 'Pomocnik w rogu',
  'Which plugin sits in the bottom-left corner of your notes.': 'Która wtyczka siedzi w lewym dolnym rogu notatek.',
  'The plugin catalogue is available in the full app.': 'Katalog wtyczek jest dostępny w pełnej aplikacji.',

  // About
  'Which version you are running, and what is new in it.': 'Której wersji używasz i co w niej nowego.',
  Corvane: 'Corvane',
  Version: 'Wersja',
  'Your notes are stored': 'Twoje notatki są przechowywane',
  'On this computer': 'Na tym komputerze',
  'Release notes': 'Informacje o wydaniu',
  'What changed in this version.': 'Co się zmieniło w tej wersji.',
  'Open a public GitHub issue with your app version and operating system.':
    'Otwórz publiczne zgłoszenie na GitHubie z wersją aplikacji i systemu.',
  'Report a bug': 'Zgłoś błąd',
  'Share an idea or suggestion in a public GitHub issue.': 'Podziel się pomysłem lub sugestią w publicznym zgłoszeniu na GitHubie.',
  'Send feedback': 'Wyślij opinię',
  'GitHub repository': 'Repozytorium na GitHubie',
  'Technical details': 'Szczegóły techniczne',
  'Plugin API': 'API wtyczek',
  'Contract version every installed plugin is checked against.': 'Wersja kontraktu, z którą sprawdzana jest każda zainstalowana wtyczka.',
  Database: 'Baza danych',
  'Engine that stores your notes.': 'Silnik, który przechowuje notatki.',
  'SQLite · local-first': 'SQLite · najpierw lokalnie',
  Frontend: 'Interfejs',
  'Bundle served by the app shell.': 'Pakiet serwowany przez powłokę aplikacji.',
  'Plugin API reference': 'Dokumentacja API wtyczek',
  'For people writing plugins. Opens in your browser.': 'Dla piszących wtyczki. Otwiera się w przeglądarce.',
  'Developer pack': 'Pakiet dla twórców',
  'A working two-file plugin plus the API types and reference docs, saved to a folder you pick.':
    'Działająca wtyczka z dwóch plików oraz typy i dokumentacja API, zapisane w wybranym folderze.',
  'Save to a folder…': 'Zapisz w folderze…',
  'Developer pack written to {path}. Start with START.md.': 'Pakiet dla twórców zapisano w {path}. Zacznij od START.md.',

  // Languages
  'Interface language': 'Język interfejsu',
  'Install a language pack from the community, then pick it here. A pack is a single file of translated text.':
    'Zainstaluj pakiet językowy od społeczności, a potem wybierz go tutaj. Pakiet to jeden plik z przetłumaczonym tekstem.',
  Installed: 'Zainstalowane',
  'built in': 'wbudowany',
  'In use': 'W użyciu',
  Use: 'Użyj',
  Available: 'Dostępne',
  'No language packs are published yet. You can install one directly from GitHub below.':
    'Nie opublikowano jeszcze żadnych pakietów językowych. Możesz zainstalować pakiet prosto z GitHuba poniżej.',
  Install: 'Zainstaluj',
  Update: 'Aktualizuj',
  'Installing…': 'Instalowanie…',
  'Install from GitHub': 'Instalacja z GitHuba',
  'e.g. someone/corvane-german': 'np. ktos/corvane-german',
  'Someone shared a translation? Enter its GitHub address: the part after {host}/. Its latest release must include a language.json file.':
    'Ktoś udostępnił tłumaczenie? Wpisz jego adres na GitHubie: część po {host}/. Jego najnowsze wydanie musi zawierać plik language.json.',
  'Installed {name}.': 'Zainstalowano: {name}.',
  'Removed {name}.': 'Usunięto: {name}.',
  'That release is not the language the catalogue lists.': 'To wydanie nie jest językiem, który podaje katalog.',
  'that is not a GitHub repository (owner/name)': 'to nie jest repozytorium na GitHubie (właściciel/nazwa)',

  // Updates
  'Keep Corvane current': 'Aktualna wersja Corvane',
  'Checks the signed release feed and installs updates without leaving the app.':
    'Sprawdza podpisany kanał wydań i instaluje aktualizacje bez wychodzenia z aplikacji.',
  'Installed version': 'Zainstalowana wersja',
  'Check for updates': 'Sprawdź aktualizacje',
  'Checking for updates…': 'Sprawdzanie aktualizacji…',
  'Corvane is up to date': 'Corvane jest aktualny',
  'Version {version} is available': 'Dostępna jest wersja {version}',
  'Downloading and installing…': 'Pobieranie i instalowanie…',
  'Could not check for or install the update': 'Nie udało się sprawdzić ani zainstalować aktualizacji',
  'Updates are only accepted when their signature matches the key embedded in Corvane.':
    'Aktualizacje są przyjmowane tylko wtedy, gdy ich podpis pasuje do klucza wbudowanego w Corvane.',
  'Download and install': 'Pobierz i zainstaluj',
  'Launch at startup': 'Uruchamiaj przy logowaniu',
  'Starts Corvane automatically when you sign in to this machine.': 'Uruchamia Corvane samoczynnie, gdy zalogujesz się na tym komputerze.',
  'Not available here': 'Niedostępne tutaj',

  // Update banner
  'Corvane {version} is ready': 'Corvane {version} jest gotowy',
  'Signed update. Corvane closes and reopens on the new version.': 'Podpisana aktualizacja. Corvane zamknie się i otworzy w nowej wersji.',
  'Update now': 'Aktualizuj teraz',
  Installing: 'Instalowanie',
  'Not now': 'Nie teraz',
  'The update could not be installed. Try again from Settings → Updates.':
    'Nie udało się zainstalować aktualizacji. Spróbuj ponownie w Ustawienia → Aktualizacje.',

  // Project links
  'This address is not set up in this build.': 'Ten adres nie jest ustawiony w tej wersji.',

  // Languages page without a network
  'The list of language packs could not be loaded: Corvane cannot reach the internet right now. Installed languages keep working; open this page again once you are online.':
    'Nie udało się wczytać listy pakietów językowych: Corvane nie może teraz połączyć się z internetem. Zainstalowane języki działają dalej; otwórz tę stronę ponownie, gdy będziesz online.',
  'The language pack could not be downloaded: Corvane cannot reach the internet right now. Try again once you are online.':
    'Nie udało się pobrać pakietu językowego: Corvane nie może teraz połączyć się z internetem. Spróbuj ponownie, gdy będziesz online.',
};
