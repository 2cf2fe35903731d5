// Polish texts of query blocks: results, errors, the parser's messages and
// the help fold under each block.
import type { Catalogue } from '../entries';

export const queries: Catalogue = {
  // Results
  'Running query…': 'Wykonywanie zapytania…',
  'Nothing matches this query.': 'Nic nie pasuje do tego zapytania.',
  '{count} results': { one: '{count} wynik', few: '{count} wyniki', many: '{count} wyników', other: '{count} wyniku' },
  '{shown} of {matched}': '{shown} z {matched}',
  '{count} skipped (unreadable properties)': {
    one: '{count} pominięty (nieczytelne właściwości)',
    few: '{count} pominięte (nieczytelne właściwości)',
    many: '{count} pominiętych (nieczytelne właściwości)',
    other: '{count} pominiętego (nieczytelne właściwości)',
  },
  '⚠ This workspace has more than {n} of these — the list above is the most recently edited ones, so it may be incomplete.':
    '⚠ W tym obszarze roboczym jest ich ponad {n} — lista powyżej to ostatnio edytowane, więc może być niepełna.',
  'This note has more than {n} query blocks; the rest are shown as plain code.':
    'Ta notatka ma ponad {n} bloków zapytań; pozostałe są pokazane jako zwykły kod.',
  // Errors
  'Query error': 'Błąd zapytania',
  '{count} query errors': { one: '{count} błąd zapytania', few: '{count} błędy zapytania', many: '{count} błędów zapytania', other: '{count} błędu zapytania' },
  'expected "key: value"': 'oczekiwano „klucz: wartość”',
  '"{key}" is set twice': '„{key}” ustawiono dwa razy',
  'unknown key "{key}" — this type has: {fields}': 'nieznany klucz „{key}” — ten typ ma: {fields}',
  'unknown key "{key}"': 'nieznany klucz „{key}”',
  'type is required — a query with no type reads the whole workspace': 'typ jest wymagany — zapytanie bez typu czyta cały obszar roboczy',
  'at most {n} types per block': 'najwyżej {n} typy w jednym bloku',
  'parent accepts only "here"': 'parent przyjmuje tylko „here”',
  'expected "none" or an operator, e.g. "<= +7d", "< today", ">= 2026-09-01"': 'oczekiwano „none” lub operatora, np. „<= +7d”, „< today”, „>= 2026-09-01”',
  'cannot sort by "{field}"': 'nie można sortować według „{field}”',
  'direction must be "asc" or "desc"': 'kierunek musi być „asc” lub „desc”',
  'limit must be a positive number': 'limit musi być liczbą dodatnią',
  'as must be "table", "list" or "count"': 'as musi być „table”, „list” lub „count”',
  'unknown column "{name}"': 'nieznana kolumna „{name}”',
  'no such type: {names}': 'nie ma takiego typu: {names}',
  // Help fold
  'How this block works': 'Jak działa ten blok',
  'Query syntax': 'Składnia zapytań',
  'This block is a question, not a list you maintain. You describe what you want to see; Corvane answers with whatever matches right now, every time the note is opened. Nothing here is a copy — click a row and you are in the real object.':
    'Ten blok to pytanie, a nie lista, którą trzeba utrzymywać. Opisujesz, co chcesz zobaczyć; Corvane odpowiada tym, co pasuje w tej chwili, przy każdym otwarciu notatki. Nic tu nie jest kopią — kliknij wiersz, a jesteś w prawdziwym obiekcie.',
  'Open tasks due within a week, soonest first:': 'Otwarte zadania z terminem w ciągu tygodnia, najbliższe najpierw:',
  'Required. One to four types, comma separated.': 'Wymagane. Od jednego do czterech typów, rozdzielonych przecinkami.',
  "Only objects inside this note's container.": 'Tylko obiekty w kontenerze tej notatki.',
  "Any field on the type's schema. A comma means “either”.": 'Dowolne pole ze schematu typu. Przecinek oznacza „albo”.',
  'Accepts <= +7d, < today, >= 2026-09-01 or none.': 'Przyjmuje <= +7d, < today, >= 2026-09-01 lub none.',
  'Part of the title.': 'Fragment tytułu.',
  'A field, optionally desc. Empty values always sort last.': 'Pole, opcjonalnie desc. Puste wartości zawsze trafiają na koniec.',
  '50 by default, 200 at most.': 'Domyślnie 50, najwyżej 200.',
  'table, list or count.': 'table, list lub count.',
  'Table columns.': 'Kolumny tabeli.',
  'An unknown key is an error shown in the block, never silently skipped — a filter that vanished is a query lying about your workspace.':
    'Nieznany klucz to błąd pokazany w bloku, nigdy nie jest po cichu pomijany — filtr, który zniknął, to zapytanie kłamiące o twoim obszarze roboczym.',
};
