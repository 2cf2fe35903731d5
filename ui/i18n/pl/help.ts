// Polish texts of the help viewer: its frame, chapters and page titles (page bodies are
// English only), keyed by the English text of the code.
import type { Catalogue } from '../entries';

export const help: Catalogue = {
  'Help': 'Pomoc',
  ' Contents': ' Spis treści',
  'Help contents': 'Spis treści pomocy',
  'Copied': 'Skopiowano',
  'Getting started': 'Pierwsze kroki',
  'Writing notes': 'Pisanie notatek',
  'Organising your work': 'Porządkowanie pracy',
  'Kinds of items': 'Rodzaje elementów',
  'Commands and shortcuts': 'Polecenia i skróty',
  'Finding things': 'Wyszukiwanie',
  'Properties and views': 'Właściwości i widoki',
  'Move, export and delete': 'Przenoszenie, eksport i usuwanie',
  'About plugins': 'O wtyczkach',
  'Automations': 'Automatyzacje',
  'Calendar integrations': 'Integracje kalendarza',
  'Editor extensions': 'Rozszerzenia edytora',
  'Embedded queries': 'Osadzone zapytania',
  'Finance': 'Finanse',
  'Import and export': 'Import i eksport',
  'Planning': 'Planowanie',
  'Properties': 'Właściwości',
  'Search and backlinks': 'Wyszukiwanie i linki zwrotne',
  'Tasks, Issues and Projects': 'Zadania, zgłoszenia i projekty',
  'Themes': 'Motywy',
  'Typewriter': 'Maszyna do pisania',
  'Views and Dashboards': 'Widoki i pulpity',
  'Whiteboard': 'Tablica',
  'Market plugins': 'Wtyczki ze sklepu',
};
