// Polish texts of the properties panel, its field editor, the arrangement
// editor, one-off fields and the activity log, keyed by the English text of the code.
import type { Catalogue } from '../entries';

export const properties: Catalogue = {
  // Panel
  'Open a task, issue or other typed record to edit its properties here.':
    'Otwórz zadanie, zgłoszenie lub inny rekord z typem, aby edytować tutaj jego właściwości.',
  'Object not found.': 'Nie znaleziono obiektu.',
  'This record changed somewhere else. Reopen it to see the current values.':
    'Ten rekord zmienił się gdzie indziej. Otwórz go ponownie, aby zobaczyć aktualne wartości.',
  'Saving…': 'Zapisywanie…',
  Activity: 'Aktywność',
  'Properties panel': 'Panel właściwości',
  'No properties yet.': 'Brak właściwości.',
  'Customize properties': 'Dostosuj właściwości',

  // Field editor
  'More properties': 'Więcej właściwości',
  'Search {type}…': 'Szukaj: {type}…',
  'Who? Type a name': 'Kto? Wpisz imię',
  'Which team?': 'Który zespół?',
  Empty: 'Puste',
  Dependencies: 'Zależności',
  'No dependencies. This item can start any time.': 'Brak zależności. Ten element może się zacząć w dowolnej chwili.',
  'Schedule rule': 'Reguła harmonogramu',
  'Remove dependency': 'Usuń zależność',
  'Add a dependency…': 'Dodaj zależność…',
  'After it finishes': 'Po jego zakończeniu',
  'When it starts': 'Gdy się zacznie',
  'Finishes with it': 'Kończy się razem z nim',
  "Can't finish before it starts": 'Nie może się skończyć, zanim on się zacznie',
  'Remove {tag}': 'Usuń {tag}',
  'Add tag…': 'Dodaj etykietę…',

  // Field names and values the built-in types use
  Status: 'Status',
  Priority: 'Priorytet',
  Severity: 'Waga',
  Assignee: 'Osoba odpowiedzialna',
  Reporter: 'Zgłaszający',
  Owner: 'Właściciel',
  Lead: 'Prowadzący',
  Team: 'Zespół',
  Due: 'Termin',
  'Target date': 'Data docelowa',
  'Start date': 'Data rozpoczęcia',
  Amount: 'Kwota',
  Tags: 'Etykiety',
  Estimate: 'Szacunek',
  Open: 'Otwarte',
  'To do': 'Do zrobienia',
  'In progress': 'W toku',
  'In review': 'W przeglądzie',
  Blocked: 'Zablokowane',
  Done: 'Gotowe',
  Low: 'Niski',
  Medium: 'Średni',
  High: 'Wysoki',
  Urgent: 'Pilny',
  Critical: 'Krytyczny',

  // Arrangement editor
  'Applies to every {type} record. Drag a field between sections to move it.':
    'Dotyczy każdego rekordu typu {type}. Przeciągnij pole między sekcjami, aby je przenieść.',
  General: 'Ogólne',
  Other: 'Pozostałe',
  'Drag to reorder': 'Przeciągnij, aby zmienić kolejność',
  'Drop a field here': 'Upuść tutaj pole',

  // One-off fields
  'Edit URL': 'Edytuj adres URL',
  'Remove property': 'Usuń właściwość',
  '+ Add property': '+ Dodaj właściwość',
  'Property name': 'Nazwa właściwości',
  'Property type': 'Rodzaj właściwości',
  Add: 'Dodaj',
  Text: 'Tekst',
  Date: 'Data',
  URL: 'URL',
  Number: 'Liczba',
  Checkbox: 'Pole wyboru',

  // Activity
  'Current step': 'Bieżący krok',
  'Next step': 'Następny krok',
  'Client response': 'Odpowiedź klienta',
  Decision: 'Decyzja',
  'Activity type': 'Rodzaj aktywności',
  'Due date': 'Termin',
  'What happened…': 'Co się wydarzyło…',
  'Log activity': 'Zapisz aktywność',
  'No activity logged yet.': 'Nie zapisano jeszcze żadnej aktywności.',
};
