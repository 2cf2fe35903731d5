// Polish texts of the sync conflicts screen and its entries in the object
// page and the row menu.
import type { Catalogue } from '../entries';

export const conflictsPl: Catalogue = {
  'A saved version needs review.': 'Zapisana wersja czeka na przegląd.',
  'Resolve conflict': 'Rozwiąż konflikt',
  'Compare with…': 'Porównaj z…',
  'Review conflicts': 'Przegląd konfliktów',
  'Choose a saved version to review.': 'Wybierz zapisaną wersję do przeglądu.',
  'Review again': 'Przejrzyj ponownie',
  'Try again': 'Spróbuj ponownie',
  'This note changed. Review it again.': 'Ta notatka się zmieniła. Przejrzyj ją ponownie.',
  'Could not open or save this comparison. Your notes are unchanged. Try again.':
    'Nie udało się otworzyć ani zapisać tego porównania. Twoje notatki są bez zmian. Spróbuj ponownie.',
  'Choose the original note explicitly. This comparison will keep the saved copy.':
    'Wskaż wprost notatkę oryginalną. To porównanie zachowa zapisaną kopię.',
  'Search notes': 'Szukaj notatek',
  'Refine your search to find another note.': 'Zawęź wyszukiwanie, aby znaleźć inną notatkę.',
  'Copies stay safe until you save a resolution.': 'Kopie są bezpieczne, dopóki nie zapiszesz rozwiązania.',
  'No pending linked conflicts.': 'Brak oczekujących powiązanych konfliktów.',
  Previous: 'Poprzednia',
  Next: 'Następna',
  'Page {number}': 'Strona {number}',
  'This content needs manual comparison. Open both notes; the saved copy will be kept.':
    'Tę treść trzeba porównać ręcznie. Otwórz obie notatki; zapisana kopia zostanie zachowana.',
  'Open current note': 'Otwórz bieżącą notatkę',
  'Open saved version': 'Otwórz zapisaną wersję',
  'Compare the current note with a full saved version. Some differences may already have been merged.':
    'Porównaj bieżącą notatkę z pełną zapisaną wersją. Część różnic mogła już zostać scalona.',
  'This saves text only. Keep the copy to review its other differences.':
    'Zapisany zostanie tylko tekst. Zachowaj kopię, aby przejrzeć pozostałe różnice.',
  'The text is identical. You can finish reviewing this copy.': 'Tekst jest identyczny. Możesz zakończyć przegląd tej kopii.',
  'Difference {number}': 'Różnica {number}',
  Reviewed: 'Przejrzano',
  'Choose a version': 'Wybierz wersję',
  'Unchanged context': 'Niezmieniony kontekst',
  'Current note': 'Bieżąca notatka',
  'Saved version': 'Zapisana wersja',
  'No text (deleted)': 'Brak tekstu (usunięty)',
  'Keep current': 'Zachowaj bieżącą',
  'Keep saved version': 'Zachowaj zapisaną wersję',
  'Keep both': 'Zachowaj obie',
  'Preview result': 'Podgląd wyniku',
  '{count} differences remaining': {
    one: 'Pozostała {count} różnica',
    few: 'Pozostały {count} różnice',
    many: 'Pozostało {count} różnic',
    other: 'Pozostało {count} różnicy',
  },
  'Apply resolution': 'Zastosuj rozwiązanie',
  'Discard choices?': 'Odrzucić wybory?',
  'Your notes will stay unchanged.': 'Twoje notatki pozostaną bez zmian.',
  'Keep reviewing': 'Przeglądaj dalej',
  'Discard choices': 'Odrzuć wybory',
  'Conflict resolved. The saved version is in Trash.': 'Konflikt rozwiązany. Zapisana wersja jest w koszu.',
  'Text saved. Keep the copy to review its other differences.': 'Tekst zapisany. Zachowaj kopię, aby przejrzeć pozostałe różnice.',
  'Resolution undone.': 'Cofnięto rozwiązanie.',
  'Could not undo because the saved version was permanently deleted. The earlier text is in Version history.':
    'Nie można cofnąć, bo zapisana wersja została trwale usunięta. Wcześniejszy tekst jest w historii wersji.',
  'Newer edits were kept. The saved version is available for review.': 'Zachowano nowsze zmiany. Zapisana wersja czeka na przegląd.',
  'Could not undo. The saved version is in Trash and the earlier text is in Version history.':
    'Nie można cofnąć. Zapisana wersja jest w koszu, a wcześniejszy tekst w historii wersji.',
  Back: 'Wstecz',
};
