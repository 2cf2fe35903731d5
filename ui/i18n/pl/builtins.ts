// Polish texts of the built-in plugins: names, commands, surfaces, settings
// panels, the default surface and what the plugins screen tells about each,
// keyed by the English text of the code.
import type { Catalogue } from '../entries';

export const builtins: Catalogue = {
  // Descriptions (the names are the help viewer's)
  'A right-side properties editor for any typed record — status, priority, assignee, dates and every other schema field.':
    'Edytor właściwości po prawej stronie dla każdego rekordu z typem — status, priorytet, osoba odpowiedzialna, daty i każde inne pole schematu.',
  'Core work objects and project workflows.': 'Podstawowe obiekty pracy i przebiegi pracy w projektach.',
  'Persisted list, table, kanban, calendar, gallery and form view definitions.':
    'Zapisane definicje widoków: lista, tabela, kanban, kalendarz, galeria i formularz.',
  'A timeline, milestones and a calendar for projects.': 'Oś czasu, kamienie milowe i kalendarz dla projektów.',
  'Rules, triggers, conditions and safe automation execution.': 'Reguły, wyzwalacze, warunki i bezpieczne wykonywanie automatyzacji.',
  'Financial entries, budgets, vendors and time tracking.': 'Wpisy finansowe, budżety, dostawcy i ewidencja czasu.',
  'External calendar connection metadata, project calendar views, and reminders for local calendar events.':
    'Dane połączeń z zewnętrznymi kalendarzami, widoki kalendarza projektu i przypomnienia o lokalnych wydarzeniach.',
  'Code blocks, language support, diff, and Mermaid diagrams.': 'Bloki kodu, obsługa języków, porównania i diagramy Mermaid.',
  'A fenced corvane block in a note becomes a live table of matching objects.':
    'Ogrodzony blok corvane w notatce staje się żywą tabelą pasujących obiektów.',
  'Freeform whiteboards and visual workspace blocks.': 'Swobodne tablice i wizualne bloki obszaru roboczego.',
  'Advanced search, backlinks, activity and graph surfaces.': 'Zaawansowane wyszukiwanie, linki zwrotne, aktywność i graf.',
  'Export or import a single note/project and its children — whole-workspace backups live in Settings → Recovery.':
    'Eksport lub import jednej notatki/projektu wraz z zawartością — kopie całego obszaru roboczego są w Ustawienia → Odzyskiwanie.',
  'Install and switch community themes: styles-only packs that can change colours, backgrounds, glass effects and more.':
    'Instalowanie i przełączanie motywów społeczności: pakietów samych stylów, które zmieniają kolory, tła, efekty szkła i nie tylko.',
  'Write stories and books — a manuscript outline, a codex of characters and places, and a prose editing mode.':
    'Pisanie opowiadań i książek — konspekt rękopisu, kodeks postaci i miejsc oraz tryb edycji prozy.',

  // Status commands
  'Show properties status': 'Pokaż stan właściwości',
  'Install work models': 'Zainstaluj modele pracy',
  'Ensure default view': 'Zapewnij widok domyślny',
  'Install planning models': 'Zainstaluj modele planowania',
  'Manage automations': 'Zarządzaj automatyzacjami',
  'Install finance models': 'Zainstaluj modele finansów',
  'Configure project calendar': 'Skonfiguruj kalendarz projektu',
  'Inspect code block': 'Sprawdź blok kodu',
  'Check a query block': 'Sprawdź blok zapytania',
  'Create whiteboard': 'Utwórz tablicę',
  'Search workspace': 'Przeszukaj obszar roboczy',
  'Export a note or project': 'Eksportuj notatkę lub projekt',
  'Select theme': 'Wybierz motyw',
  'Set up Typewriter': 'Skonfiguruj Maszynę do pisania',

  // Surfaces and settings panels
  'Work models': 'Modele pracy',
  Views: 'Widoki',
  'Properties settings': 'Ustawienia właściwości',
  'Work models settings': 'Ustawienia modeli pracy',
  'Finance settings': 'Ustawienia finansów',
  'Diagram appearance': 'Wygląd diagramów',
  'Search settings': 'Ustawienia wyszukiwania',
  'Themes settings': 'Ustawienia motywów',

  // The default surface
  'Run plugin view operation': 'Uruchom operację widoku wtyczki',
  'Running…': 'Trwa…',
  'Builtin plugin surface.': 'Powierzchnia wbudowanej wtyczki.',
  'Search uses the public object query contract rather than Core SQLite imports.':
    'Wyszukiwanie korzysta z publicznego interfejsu zapytań o obiekty, a nie z bezpośredniego dostępu do bazy SQLite.',
  'Calendar metadata belongs to the plugin; OAuth remains a platform capability.':
    'Dane kalendarza należą do wtyczki; logowanie OAuth pozostaje funkcją platformy.',
  'Editor language inspection is exposed as a plugin surface.': 'Sprawdzanie języka w edytorze jest dostępne jako powierzchnia wtyczki.',
  'Workspace JSON transfer is exposed through the plugin data contract.':
    'Przenoszenie obszaru roboczego w JSON odbywa się przez interfejs danych wtyczek.',

  // The plugins screen: long descriptions, examples, where to find them
  'Adds a Properties panel to notes, tasks, issues and projects, for details such as dates, links, numbers and checkboxes. Open any item and use the panel on the right to add or change them.':
    'Dodaje panel Właściwości do notatek, zadań, zgłoszeń i projektów, na szczegóły takie jak daty, linki, liczby i pola wyboru. Otwórz dowolny element i dodawaj lub zmieniaj je w panelu po prawej.',
  'Give one meeting note a “decision due” date without turning it into a task type: open it, add a one-off date property, and it stays on that note alone.':
    'Nadaj jednej notatce ze spotkania datę „termin decyzji”, nie zamieniając jej w zadanie: otwórz ją, dodaj jednorazową właściwość z datą, a zostanie tylko w tej notatce.',
  'Open a note, task or issue: the panel on the right.': 'Otwórz notatkę, zadanie lub zgłoszenie: panel po prawej.',
  'Adds projects, tasks and issues, with status, priority, due dates and links between related work. After turning it on, create them from + and manage them inside a project.':
    'Dodaje projekty, zadania i zgłoszenia ze statusem, priorytetem, terminami i powiązaniami między pracami. Po włączeniu twórz je przez + i zarządzaj nimi w projekcie.',
  'Write “Fix the invoice export” as an issue, link it to the project it belongs to, and have it show up in that project instead of floating loose in your notes.':
    'Zapisz „Napraw eksport faktur” jako zgłoszenie, powiąż je z jego projektem i miej je w tym projekcie zamiast luzem między notatkami.',
  'Create a project, task or issue from the + menu.': 'Utwórz projekt, zadanie lub zgłoszenie z menu +.',
  'Shows the work in a project or workspace as a board, table, list, gallery or calendar, and remembers your filters and sorting. Open a project to switch between views.':
    'Pokazuje pracę w projekcie lub obszarze roboczym jako tablicę, tabelę, listę, galerię lub kalendarz i pamięta filtry oraz sortowanie. Otwórz projekt, by przełączać widoki.',
  'Look at the same project as a board while you are working, and as a table when you need to see dates and owners side by side — both saved, so neither has to be rebuilt.':
    'Oglądaj ten sam projekt jako tablicę podczas pracy, a jako tabelę, gdy potrzebujesz dat i osób obok siebie — oba zapisane, więc żadnego nie trzeba budować od nowa.',
  'Open a project: its Tasks tab is a board, table, list, calendar or gallery.':
    'Otwórz projekt: jego karta Zadania to tablica, tabela, lista, kalendarz lub galeria.',
  'Adds milestones, cycles, releases and a timeline (Gantt chart) to projects. Turn on Tasks, Issues and Projects first, then open a project to plan its work.':
    'Dodaje do projektów kamienie milowe, cykle, wydania i oś czasu (wykres Gantta). Najpierw włącz Zadania, zgłoszenia i projekty, potem otwórz projekt, by zaplanować pracę.',
  'Put a release date on the calendar, hang three milestones off it, and see which task slipping moves the release.':
    'Wpisz datę wydania do kalendarza, podepnij pod nią trzy kamienie milowe i zobacz, które opóźnione zadanie przesuwa wydanie.',
  'Open a project and choose Modules to add Timeline, Planning or Calendar.':
    'Otwórz projekt i wybierz Moduły, by dodać Oś czasu, Planowanie lub Kalendarz.',
  "Lets Corvane do routine steps for you, such as moving an urgent issue out of triage or setting a field when a status changes. Open a project's Automations tab to create a rule. Everything runs on this computer.":
    'Pozwala Corvane wykonywać za Ciebie rutynowe kroki, np. przenosić pilne zgłoszenie z selekcji albo ustawiać pole przy zmianie statusu. Otwórz kartę Automatyzacje projektu, by utworzyć regułę. Wszystko działa na tym komputerze.',
  "When a ticket's priority becomes urgent, move it out of triage automatically, so nobody has to notice it first.":
    'Gdy priorytet zgłoszenia staje się pilny, przenieś je z selekcji automatycznie, żeby nikt nie musiał tego najpierw zauważyć.',
  'Open a project and choose Modules to add its Automations tab.': 'Otwórz projekt i wybierz Moduły, by dodać kartę Automatyzacje.',
  "Adds budgets, vendors and billable or non-billable time to projects, and shows how much budget is left. Turn on Properties first, then open a project's Finance tab.":
    'Dodaje do projektów budżety, dostawców oraz czas rozliczany i nierozliczany i pokazuje, ile budżetu zostało. Najpierw włącz Właściwości, potem otwórz kartę Finanse projektu.',
  'Log two hours against a project as billable, and see the budget left without opening a spreadsheet.':
    'Zapisz dwie godziny w projekcie jako rozliczane i zobacz pozostały budżet bez otwierania arkusza.',
  'Open a project and choose Modules to add its Finance tab.': 'Otwórz projekt i wybierz Moduły, by dodać kartę Finanse.',
  "Shows a project's dated work on a calendar, can place a Google or Outlook calendar beside it, and reminds you before events. Open a project's Calendar tab to connect an account.":
    'Pokazuje datowaną pracę projektu w kalendarzu, może umieścić obok kalendarz Google lub Outlook i przypomina przed wydarzeniami. Otwórz kartę Kalendarz projektu, by połączyć konto.',
  'Point a project at a Google calendar so its dated work shows up next to your meetings.':
    'Wskaż projektowi kalendarz Google, żeby jego datowana praca pojawiała się obok Twoich spotkań.',
  "Connect a calendar in a project's Calendar tab.": 'Połącz kalendarz na karcie Kalendarz projektu.',
  'Adds highlighted code, before-and-after comparisons and diagrams (Mermaid) to notes. Type / in a note to insert them.':
    'Dodaje do notatek podświetlony kod, porównania przed i po oraz diagramy (Mermaid). Wpisz / w notatce, by je wstawić.',
  'Paste a shell script into a note and have it highlighted instead of grey — and show a before/after diff when you change it.':
    'Wklej skrypt powłoki do notatki i miej go podświetlonego zamiast szarego — a po zmianie pokaż różnice przed i po.',
  'Adds live lists to notes, such as open tasks due soon, that update by themselves. In a note, type / and choose Live list of matching items, then say what it should show.':
    'Dodaje do notatek żywe listy, np. otwarte zadania z bliskim terminem, które same się aktualizują. W notatce wpisz /, wybierz Żywa lista pasujących elementów i powiedz, co ma pokazywać.',
  'Put “every open issue in this project, newest first” into the project note once; it stays right without you touching it again.':
    'Wstaw raz do notatki projektu „każde otwarte zgłoszenie w tym projekcie, od najnowszych”; pozostanie aktualne bez Twojego udziału.',
  'In a note, type / and choose Live list of matching items.': 'W notatce wpisz / i wybierz Żywa lista pasujących elementów.',
  'Adds whiteboards for arranging cards, shapes, linked notes and arrows freely. Create one from +, then drag things around to map ideas.':
    'Dodaje tablice do swobodnego układania kart, kształtów, powiązanych notatek i strzałek. Utwórz tablicę przez +, a potem przeciągaj elementy, by rozrysować pomysły.',
  'Map how four systems talk to each other by dragging boxes and connecting them, rather than describing it in a paragraph nobody reads.':
    'Rozrysuj, jak cztery systemy ze sobą rozmawiają, przeciągając i łącząc pola, zamiast opisywać to w akapicie, którego nikt nie czyta.',
  'Create one from the + menu, or add a Whiteboard tab to a project under Modules.':
    'Utwórz ją z menu + albo dodaj kartę Tablica do projektu w Modułach.',
  'Adds search filters (tag, place, type, dates), highlighted results, and a Backlinks list under each note showing which notes link to it.':
    'Dodaje filtry wyszukiwania (tag, miejsce, typ, daty), podświetlone wyniki i listę Linki zwrotne pod każdą notatką, pokazującą, które notatki do niej prowadzą.',
  'Find “tag:invoice in:Acme” and see which notes link to the one you are reading, at the bottom of it.':
    'Znajdź „tag:invoice in:Acme” i zobacz na dole czytanej notatki, które notatki do niej prowadzą.',
  'At the bottom of every note, and in search.': 'Na dole każdej notatki i w wyszukiwaniu.',
  'Saves one note or project, with everything inside it, as a single file, and brings such a file back in. Right-click an item → Export and print. For a copy of the whole workspace, use Settings → Recovery.':
    'Zapisuje jedną notatkę lub projekt z całą zawartością jako jeden plik i wczytuje taki plik z powrotem. Kliknij element prawym przyciskiem → Eksport i drukowanie. Kopię całego obszaru roboczego zrobisz w Ustawienia → Odzyskiwanie.',
  'Hand one project — its notes, tasks and structure — to someone else as a single file, without giving them your whole workspace.':
    'Przekaż komuś jeden projekt — jego notatki, zadania i strukturę — jako jeden plik, bez oddawania całego obszaru roboczego.',
  "Lets you install themes that change Corvane's colours, backgrounds and effects without touching your notes. Install and pick them on the Themes screen; Daylight and Midnight are always there.":
    'Pozwala instalować motywy zmieniające kolory, tła i efekty Corvane bez naruszania notatek. Instaluj je i wybieraj na ekranie Motywy; Dzień i Północ są zawsze dostępne.',
  'Dress Corvane in a community theme, with your own backgrounds and glass effects, or go back to Daylight and Midnight any time.':
    'Ubierz Corvane w motyw społeczności, z własnymi tłami i efektami szkła, albo w każdej chwili wróć do motywów Dzień i Północ.',
  'A place to write long texts: a manuscript of parts, chapters and scenes with word targets and progress, plus a story reference for characters, places and plotlines. Create a manuscript from +.':
    'Miejsce do pisania długich tekstów: rękopis z części, rozdziałów i scen z celami liczby słów i postępem, a do tego kompendium postaci, miejsc i wątków. Utwórz rękopis przez +.',
  'Draft a novel as chapters and scenes, set a 90,000-word target with a deadline, and see how many words a day you need — while a Codex tracks who appears in which scene.':
    'Szkicuj powieść jako rozdziały i sceny, ustaw cel 90 000 słów z terminem i zobacz, ile słów dziennie potrzebujesz — a Kodeks śledzi, kto pojawia się w której scenie.',
  'Create a manuscript from the + menu.': 'Utwórz rękopis z menu +.',
  "A visual shelf for books, films, series and games, with ratings, statuses, tags and covers stored in Corvane's managed media folder.":
    'Wizualna półka na książki, filmy, seriale i gry, z ocenami, statusami, tagami i okładkami przechowywanymi w zarządzanym folderze multimediów Corvane.',
  'Keep a five-star reading list beside films and games, then filter the shelf to what you are currently reading or playing.':
    'Prowadź listę lektur z ocenami w pięciu gwiazdkach obok filmów i gier, a potem zawęź półkę do tego, co teraz czytasz lub w co grasz.',
};
