// Polish texts of the plugin surfaces, overlays and shortcuts, keyed by the English text of the code.
import type { Catalogue } from '../entries';

export const plugins: Catalogue = {
  'This plugin surface failed': 'Ten element wtyczki nie zadziałał',
  'This plugin view failed': 'Ten widok wtyczki nie zadziałał',
  'plugin {id} is not active': 'wtyczka {id} nie jest aktywna',
  'Sidebar widgets': 'Widżety paska bocznego',
  Helper: 'Pomocnik',
  'Community plugin': 'Wtyczka społeczności',
  '{name}, unverified': '{name}, niezweryfikowana',
  'Helper · {name} ({id})': 'Pomocnik · {name} ({id})',
  'This view registered no mount, so Core has nothing to draw.': 'Ten widok nie zarejestrował funkcji mount, więc Core nie ma czego narysować.',
  'Search…': 'Szukaj…',
  Search: 'Szukaj',
  'Are you sure?': 'Czy na pewno?',
  Confirm: 'Potwierdź',
  'Change shortcut': 'Zmień skrót',
  'press keys…': 'naciśnij klawisze…',
  'reserved by Corvane': 'zarezerwowany przez Corvane',
  'already used by {name}': 'już używany przez: {name}',
  'Remove shortcut': 'Usuń skrót',
  reset: 'przywróć',
  clear: 'wyczyść',
  "Click a shortcut and press the keys you want. × removes it; reset restores the plugin's own.":
    'Kliknij skrót i naciśnij wybrane klawisze. × usuwa skrót; „przywróć” przywraca skrót wtyczki.',
  '{pluginId} could not render this tab: {message}': '{pluginId} nie mógł narysować tej karty: {message}',
  'Select an active plugin view.': 'Wybierz aktywny widok wtyczki.',
  'Folder items': 'Elementy folderu',
};
