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

  // Market tab
  'Loading the market…': 'Wczytywanie rynku…',
  '{count} published': 'Opublikowane: {count}',
  'Refresh the market': 'Odśwież rynek',
  'Could not read the market: {message}': 'Nie udało się odczytać rynku: {message}',
  'Nothing published matches “{query}”.': 'Nic z opublikowanych nie pasuje do „{query}”.',
  'Nothing published yet.': 'Nic jeszcze nie opublikowano.',
  Official: 'Oficjalne',
  'Made by the Corvane developer.': 'Stworzone przez twórcę Corvane.',
  Community: 'Społeczność',
  'Community plugins are published by other people and are not reviewed by Corvane. You install them at your own risk.':
    'Wtyczki społeczności publikują inne osoby i Corvane ich nie sprawdza. Instalujesz je na własne ryzyko.',
  'Installing…': 'Instalowanie…',
  New: 'Nowa',
  '← All plugins': '← Wszystkie wtyczki',
  ' · installed {version}': ' · zainstalowana {version}',
  '{id} · API {apiVersion} · needs Corvane {minCoreVersion}': '{id} · API {apiVersion} · wymaga Corvane {minCoreVersion}',
  'update available': 'dostępna aktualizacja',
  'up to date': 'aktualna',
  'Will be allowed to': 'Będzie mogła',
  'Nothing beyond showing its own screens.': 'Nic poza pokazywaniem własnych ekranów.',
  'Talks to: {hosts}': 'Łączy się z: {hosts}',
  "This plugin can't be installed: {problem}.": 'Tej wtyczki nie można zainstalować: {problem}.',
  'Official: published by the Corvane developer.': 'Oficjalna: opublikowana przez twórcę Corvane.',
  'Published by {author}. Not reviewed or verified by Corvane.': 'Opublikowana przez: {author}. Nie sprawdzona ani nie zweryfikowana przez Corvane.',
  'Already installed at this version': 'Już zainstalowana w tej wersji',
  'Download and install this plugin': 'Pobierz i zainstaluj tę wtyczkę',
  'This build does not offer the API this plugin needs': 'Ta wersja nie oferuje API, którego potrzebuje ta wtyczka',
  'Install {name} {version}?': 'Zainstalować {name} {version}?',
  'Official plugin by the Corvane developer. Once installed it runs with full access to your notes and the internet, like any plugin.':
    'Oficjalna wtyczka twórcy Corvane. Po instalacji działa z pełnym dostępem do Twoich notatek i internetu, jak każda wtyczka.',
  'Published by {author}. It is not reviewed or verified by Corvane for this version. Once installed it runs with full access to your notes and the internet, like any plugin.':
    'Opublikowana przez: {author}. Corvane nie sprawdził ani nie zweryfikował tej wersji. Po instalacji działa z pełnym dostępem do Twoich notatek i internetu, jak każda wtyczka.',

  'Update all ({count})': 'Aktualizuj wszystkie ({count})',
  'Updating…': 'Aktualizowanie…',
};
