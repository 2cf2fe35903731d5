// Polish texts of the code-block tools and the editor's paste handling,
// keyed by the English text of the code.
import type { Catalogue } from '../entries';

export const codeTools: Catalogue = {
  'Copy code': 'Kopiuj kod',
  'Pretty print JSON': 'Sformatuj JSON',
  'Minify JSON': 'Zminifikuj JSON',
  'Sort lines': 'Sortuj wiersze',
  'Remove duplicate lines': 'Usuń powtórzone wiersze',
  'Trim trailing whitespace': 'Usuń końcowe odstępy',
  'Join lines': 'Połącz wiersze',
  'Tabs to spaces': 'Tabulatory na spacje',
  'Leading spaces to tabs': 'Początkowe spacje na tabulatory',
  'UPPER CASE': 'WIELKIE LITERY',
  'lower case': 'małe litery',
  'This JSON is too large to format here.': 'Ten JSON jest zbyt duży, by go tu sformatować.',
  'This is not valid JSON, so nothing was changed.': 'To nie jest poprawny JSON, więc nic nie zmieniono.',
  'The key “{key}” appears twice; formatting would drop one.':
    'Klucz „{key}” występuje dwukrotnie; formatowanie usunęłoby jedno wystąpienie.',
  'The number {number} cannot be kept exactly; formatting would change it.':
    'Liczby {number} nie da się zachować dokładnie; formatowanie by ją zmieniło.',
  'The result would end the code block early, so nothing was changed.':
    'Wynik przedwcześnie zamknąłby blok kodu, więc nic nie zmieniono.',
};
