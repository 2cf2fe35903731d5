// Polish texts of theme packs: the notices of the active theme and the
// Themes screen, keyed by the English text of the code.
import type { Catalogue } from '../entries';

export const themes: Catalogue = {
  'Theme turned off.': 'Motyw wyłączony.',
  'The theme was turned off because Corvane did not start cleanly with it.':
    'Motyw został wyłączony, ponieważ Corvane nie uruchomił się z nim poprawnie.',
};
