// Polish texts of the MCP server and AI cleanup screen and its notices.
import type { Catalogue } from '../entries';

export const mcp: Catalogue = {
  'AI assistants': 'Asystenci AI',
  'Connect AI assistants, choose what they may do, review cleanup requests':
    'Połącz asystentów AI, wybierz, co mogą robić, przeglądaj prośby o porządki',
  'An AI assistant asks to move notes to the Trash.': 'Asystent AI prosi o przeniesienie notatek do kosza.',
  Review: 'Przejrzyj',
  Connection: 'Połączenie',
  'The AI assistant starts the server itself. Add this to its settings, then restart it.':
    'Asystent AI sam uruchamia serwer. Dodaj to do jego ustawień, a potem uruchom go ponownie.',
  'Corvane is open for AI': 'Corvane jest otwarty dla AI',
  'Cleanup requests need the app open. Queued edits apply the next time Corvane opens.':
    'Prośby o porządki wymagają otwartej aplikacji. Zmiany w kolejce zostaną zastosowane przy następnym otwarciu Corvane.',
  Running: 'Działa',
  'Not seen yet': 'Jeszcze nie widziano',
  Server: 'Serwer',
  'This build has no bundled server.': 'Ta wersja nie zawiera serwera.',
  'Claude Code': 'Claude Code',
  Codex: 'Codex',
  'Other clients': 'Inni klienci',
  'Copied.': 'Skopiowano.',
  'Run this in a terminal.': 'Uruchom to w terminalu.',
  'Add this to ~/.codex/config.toml.': 'Dodaj to do ~/.codex/config.toml.',
  "Add this to the client's MCP configuration.": 'Dodaj to do konfiguracji MCP klienta.',
  'What an AI may do': 'Co może AI',
  'For every connected AI assistant. These settings are stored on this computer only and are not synced.':
    'Dla każdego połączonego asystenta AI. Te ustawienia są zapisane tylko na tym komputerze i nie są synchronizowane.',
  Read: 'Czytanie',
  'Search, list and open notes, tasks and other items, and read recent changes. Trashed and archived items are left out.':
    'Wyszukiwanie, listowanie i otwieranie notatek, zadań i innych elementów oraz czytanie ostatnich zmian. Elementy w koszu i w archiwum są pomijane.',
  'Suggest edits': 'Proponowanie zmian',
  'Prepare a change and show it before and after. Writes nothing.': 'Przygotowanie zmiany i pokazanie stanu przed i po. Niczego nie zapisuje.',
  'Edit and create': 'Edycja i tworzenie',
  "Apply a suggested edit to a task, issue, note, to-do, ticket, article or bookmark, create tasks, issues and notes, and undo its own edits. Items you protect from AI are never changed. Each edit is kept in the item's history.":
    'Zastosowanie proponowanej zmiany w zadaniu, zgłoszeniu, notatce, pozycji do zrobienia, bilecie, artykule lub zakładce, tworzenie zadań, zgłoszeń i notatek oraz cofanie własnych zmian. Elementy chronione przed AI nigdy się nie zmieniają. Każda zmiana zostaje w historii elementu.',
  'Finance data': 'Dane finansowe',
  'Expenses, time entries, vendors and project budget settings. Read only, never edited through MCP.':
    'Wydatki, wpisy czasu, dostawcy i ustawienia budżetu projektu. Tylko do odczytu, nigdy nie są edytowane przez MCP.',
  'Ask to move notes to the Trash': 'Prośby o przeniesienie notatek do kosza',
  'Up to 20 notes per request and 5 requests an hour, one waiting at a time, only where you allow it. You approve each note.':
    'Do 20 notatek na prośbę i 5 próśb na godzinę, jedna oczekująca naraz, tylko tam, gdzie pozwolisz. Każdą notatkę zatwierdzasz sam.',
  Never: 'Nigdy',
  'Delete anything for good, empty the Trash, edit projects or automations, or change these settings.':
    'Usuwanie czegokolwiek na zawsze, opróżnianie kosza, edycja projektów i automatyzacji ani zmiana tych ustawień.',
  Always: 'Zawsze',
  On: 'Włączone',
  Off: 'Wyłączone',
  Readable: 'Do odczytu',
  Hidden: 'Ukryte',
  'Where allowed': 'Tam, gdzie pozwolono',
  'Allow edits': 'Zezwalaj na zmiany',
  "Turning this off works at once. Turning it on takes effect when the AI assistant restarts. Corvane's own AI only suggests edits either way.":
    'Wyłączenie działa od razu. Włączenie zadziała po ponownym uruchomieniu asystenta AI. Własne AI Corvane w obu przypadkach tylko proponuje zmiany.',
  'Include finance data': 'Udostępniaj dane finansowe',
  'Lets a connected AI read expenses, time entries, vendors and project budget settings.':
    'Pozwala połączonemu AI czytać wydatki, wpisy czasu, dostawców i ustawienia budżetu projektu.',
  'Where the AI may ask': 'Gdzie AI może prosić',
  'Off everywhere until you turn it on. Notes you protect, the note that opens on start, and notes with items inside are never included.':
    'Wszędzie wyłączone, dopóki tego nie włączysz. Notatki chronione, notatka otwierana na starcie i notatki z elementami w środku nigdy nie są objęte.',
  'Whole workspace': 'Cały obszar roboczy',
  'Every note in this workspace.': 'Każda notatka w tym obszarze roboczym.',
  'Untitled project': 'Projekt bez nazwy',
  'Notes inside this project.': 'Notatki w tym projekcie.',
  'Waiting for you': 'Czeka na Ciebie',
  'Moving to the Trash and restoring both sync to your other devices. A backup is made before anything moves.':
    'Przeniesienie do kosza i przywrócenie synchronizują się z innymi urządzeniami. Przed przeniesieniem powstaje kopia zapasowa.',
  'No requests. An AI can ask only while Corvane is open, and a request expires after 15 minutes.':
    'Brak próśb. AI może prosić tylko przy otwartym Corvane, a prośba wygasa po 15 minutach.',
  'Cleanup request': 'Prośba o porządki',
  'An AI assistant': 'Asystent AI',
  '{client} asks to move {count} notes to the Trash': {
    one: '{client} prosi o przeniesienie {count} notatki do kosza',
    few: '{client} prosi o przeniesienie {count} notatek do kosza',
    many: '{client} prosi o przeniesienie {count} notatek do kosza',
    other: '{client} prosi o przeniesienie {count} notatki do kosza',
  },
  'expires {when}': 'wygasa {when}',
  'Reason given by the AI (not verified):': 'Powód podany przez AI (niesprawdzony):',
  "Can't be moved:": 'Nie można przenieść:',
  'Move {name} to the Trash': 'Przenieś {name} do kosza',
  'Reject request': 'Odrzuć prośbę',
  'Move {count} selected to Trash': {
    one: 'Przenieś {count} zaznaczoną do kosza',
    few: 'Przenieś {count} zaznaczone do kosza',
    many: 'Przenieś {count} zaznaczonych do kosza',
    other: 'Przenieś {count} zaznaczonej do kosza',
  },
  '{count} notes moved to the Trash.': {
    one: 'Przeniesiono {count} notatkę do kosza.',
    few: 'Przeniesiono {count} notatki do kosza.',
    many: 'Przeniesiono {count} notatek do kosza.',
    other: 'Przeniesiono {count} notatki do kosza.',
  },
  '{restored} notes restored.': {
    one: 'Przywrócono {restored} notatkę.',
    few: 'Przywrócono {restored} notatki.',
    many: 'Przywrócono {restored} notatek.',
    other: 'Przywrócono {restored} notatki.',
  },
  '{restored} notes restored. {skipped} were changed or already restored, so they were left as they are.': {
    one: 'Przywrócono {restored} notatkę. Pozostałe ({skipped}) zmieniły się lub były już przywrócone, więc zostały bez zmian.',
    few: 'Przywrócono {restored} notatki. Pozostałe ({skipped}) zmieniły się lub były już przywrócone, więc zostały bez zmian.',
    many: 'Przywrócono {restored} notatek. Pozostałe ({skipped}) zmieniły się lub były już przywrócone, więc zostały bez zmian.',
    other: 'Przywrócono {restored} notatki. Pozostałe ({skipped}) zmieniły się lub były już przywrócone, więc zostały bez zmian.',
  },
  Log: 'Dziennik',
  'Every request you decided, kept in this workspace. Undo works for 24 hours.':
    'Każda rozstrzygnięta prośba, zapisana w tym obszarze roboczym. Cofnąć można przez 24 godziny.',
  'Nothing yet.': 'Jeszcze nic.',
  'Moved to Trash': 'Przeniesiono do kosza',
  Rejected: 'Odrzucono',
  Expired: 'Wygasła',
  'Stopped: notes changed': 'Zatrzymano: notatki się zmieniły',
  Undone: 'Cofnięto',
  'Queued MCP edit failed': 'Zmiana MCP z kolejki nie powiodła się',
  'No longer exists.': 'Już nie istnieje.',
  'Only notes can be cleaned up.': 'Porządkować można tylko notatki.',
  'Already in the Trash or archived.': 'Już w koszu lub w archiwum.',
  'Contains other items.': 'Zawiera inne elementy.',
  'Outside the places you allowed.': 'Poza miejscami, na które pozwolono.',
  'Changed since the AI looked at it.': 'Zmieniono od czasu, gdy AI to przejrzało.',
  'The open note has changes that could not be saved, so nothing was moved. Save it and try again.':
    'Otwarta notatka ma zmiany, których nie udało się zapisać, więc nic nie przeniesiono. Zapisz ją i spróbuj ponownie.',
};
