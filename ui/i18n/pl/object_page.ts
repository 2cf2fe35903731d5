// Polish texts of the object page (its header, footer, empty states and save
// state) and of the create menu's placement lines, keyed by the English text
// of the code.
import type { Catalogue } from '../entries';

export const objectPage: Catalogue = {
  // Create menu
  'Create a note, folder or project': 'Utwórz notatkę, folder lub projekt',
  'At the top level': 'Na najwyższym poziomie',
  'Inside {name}': 'Wewnątrz „{name}”',
  'Inside instead': 'Zamiast tego wewnątrz',
  'Top level instead': 'Zamiast tego na najwyższym poziomie',
  'A page to write in.': 'Strona do pisania.',
  'Groups related things.': 'Grupuje powiązane rzeczy.',
  // Header
  'Note title': 'Tytuł notatki',
  'Where this is': 'Gdzie to jest',
  'Use table/board view': 'Użyj widoku tabeli lub tablicy',
  'Use plain note editor': 'Użyj zwykłego edytora notatek',
  'Back to parent': 'Wróć do nadrzędnego',
  'No active plugin contributes a view for this object type. It still saves as a plain note in the meantime.':
    'Żadna aktywna wtyczka nie dostarcza widoku dla tego typu obiektu. Do tego czasu zapisuje się jako zwykła notatka.',
  // Footer
  'Created {when}': 'Utworzono {when}',
  'Edited {when}': 'Edytowano {when}',
  // Empty states
  'Start with a note': 'Zacznij od notatki',
  'Pick something on the left': 'Wybierz coś po lewej',
  'Use + to create a note, project or whiteboard. Inside a note, type / for headings, lists, checklists and more.':
    'Użyj +, aby utworzyć notatkę, projekt lub tablicę. W notatce wpisz /, aby wstawić nagłówki, listy, listy kontrolne i więcej.',
  // Save state
  'Saving shortly…': 'Zapis za chwilę…',
  Saved: 'Zapisano',
};
