// Polish texts of theme packs: the notices of the active theme and the
// Themes screen, keyed by the English text of the code.
import type { Catalogue } from '../entries';

export const themes: Catalogue = {
  'Theme turned off.': 'Motyw wyłączony.',
  'The theme was turned off because Corvane did not start cleanly with it.':
    'Motyw został wyłączony, ponieważ Corvane nie uruchomił się z nim poprawnie.',

  // Themes screen
  'Community themes: styles-only packs that can change colours, backgrounds, glass effects and more. Daylight and Midnight stay in Settings, Appearance.':
    'Motywy społeczności: pakiety samych stylów, które mogą zmienić kolory, tła, efekty szkła i nie tylko. Daylight i Midnight zostają w Ustawieniach, w Wyglądzie.',
  Installed: 'Zainstalowane',
  'None (system theme)': 'Brak (motyw systemowy)',
  'Only Daylight or Midnight from Settings, Appearance.': 'Tylko Daylight lub Midnight z Ustawień, Wygląd.',
  Use: 'Użyj',
  dark: 'ciemny',
  light: 'jasny',
  Update: 'Aktualizuj',
  Remove: 'Usuń',
  'Updated {name}. Look it over before you keep using it.': 'Zaktualizowano {name}. Przejrzyj go, zanim będziesz dalej z niego korzystać.',
  'Removed {name}.': 'Usunięto {name}.',
  'No community themes installed yet.': 'Nie zainstalowano jeszcze żadnych motywów społeczności.',
  Available: 'Dostępne',
  Install: 'Zainstaluj',
  'Installed {name}.': 'Zainstalowano {name}.',
  'No community themes are published yet. You can install one directly from GitHub below.':
    'Nie opublikowano jeszcze motywów społeczności. Możesz zainstalować motyw bezpośrednio z GitHuba poniżej.',
  'Install from GitHub': 'Instalacja z GitHuba',
  'GitHub repository': 'Repozytorium GitHub',
  'owner/repository': 'właściciel/repozytorium',
  'Theme installed.': 'Motyw zainstalowany.',
  "The repository's latest release must be a theme pack. A theme only changes how Corvane looks and cannot run code.":
    'Najnowsze wydanie repozytorium musi być pakietem motywu. Motyw zmienia tylko wygląd Corvane i nie może uruchamiać kodu.',
  'If a theme makes Corvane hard to use, press Ctrl+Alt+Shift+T to turn it off.':
    'Jeśli motyw utrudnia korzystanie z Corvane, naciśnij Ctrl+Alt+Shift+T, aby go wyłączyć.',
  'Already up to date.': 'Już aktualny.',
  'That release is not a theme pack.': 'To wydanie nie jest pakietem motywu.',
  'This theme needs a different version of Corvane.': 'Ten motyw wymaga innej wersji Corvane.',
  'that is not a GitHub repository (owner/name)': 'to nie jest repozytorium GitHub (właściciel/nazwa)',
  'plugin.json has an invalid id': 'plugin.json ma nieprawidłowy identyfikator',
  'No installed theme pack: {id}': 'Brak zainstalowanego pakietu motywu: {id}',
  "that theme's images are too large": 'obrazy tego motywu są za duże',
  'that stylesheet is too large (over 512 KB)': 'ten arkusz stylów jest za duży (ponad 512 KB)',
};
