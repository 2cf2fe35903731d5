// Polish texts of note export, print and import, keyed by the English text of the code.
import type { Catalogue } from '../entries';

export const exportTexts: Catalogue = {
  Download: 'Pobierz',
  'Import Markdown': 'Importuj Markdown',
  'Export and print': 'Eksport i druk',
  'Download as Markdown (.md)': 'Pobierz jako Markdown (.md)',
  'Export JSON (with children)': 'Eksportuj JSON (z elementami podrzędnymi)',
  'Import here…': 'Importuj tutaj…',
  'Print / Save as PDF': 'Drukuj / Zapisz jako PDF',
  'Downloaded “{file}”.': 'Pobrano „{file}”.',
  'Opening the print dialog for “{title}” — choose “Save as PDF”.': 'Otwieranie okna drukowania dla „{title}” — wybierz „Zapisz jako PDF”.',
  'Imported “{title}”.': 'Zaimportowano „{title}”.',
  'That file is not valid JSON, so nothing was imported.': 'Ten plik nie jest poprawnym JSON-em, więc nic nie zaimportowano.',
  'Unknown file format — this is not a Corvane export.': 'Nieznany format pliku — to nie jest eksport Corvane.',
  'Unknown file format: the export contains no list of objects.': 'Nieznany format pliku: eksport nie zawiera listy obiektów.',
};
