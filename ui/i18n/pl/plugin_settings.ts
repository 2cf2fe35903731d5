// Polish texts of Settings → Plugins (list, detail pane, settings form) and
// of the install, reload, switch and remove flows, keyed by the English text of the code.
import type { Catalogue } from '../entries';

export const pluginSettings: Catalogue = {
  // Groups
  'Work & planning': 'Praca i planowanie',
  'Data & views': 'Dane i widoki',
  'Editor & canvas': 'Edytor i tablica',
  'Integrations & data flow': 'Integracje i przepływ danych',

  // Permissions
  'see your notes and items': 'widzieć Twoje notatki i elementy',
  'create and change notes and items': 'tworzyć i zmieniać notatki i elementy',
  'link items to each other': 'łączyć elementy ze sobą',
  'copy every change to your other devices': 'kopiować każdą zmianę na Twoje inne urządzenia',
  'read images pasted into notes': 'czytać obrazy wklejone do notatek',
  "add images you choose to Corvane's media store": 'dodawać wybrane przez Ciebie obrazy do magazynu multimediów Corvane',
  'show its own screens, buttons and panels': 'pokazywać własne ekrany, przyciski i panele',
  'add blocks to the note editor': 'dodawać bloki do edytora notatek',
  'use the internet': 'korzystać z internetu',
  'show desktop notifications': 'pokazywać powiadomienia na pulpicie',

  // List
  '{on} of {count} turned on': '{on} z {count} włączonych',
  'Search plugins…': 'Szukaj wtyczek…',
  'Search plugins': 'Szukaj wtyczek',
  'No plugin matches “{query}”.': 'Żadna wtyczka nie pasuje do „{query}”.',
  'Built in': 'Wbudowana',
  'Official · v{version}': 'Oficjalna · v{version}',
  'Community · v{version}': 'Społeczności · v{version}',
  'Enable {name}': 'Włącz {name}',
  'Plugin details': 'Szczegóły wtyczki',
  'Pick a plugin from the list to see what it does, its instructions, and its settings.':
    'Wybierz wtyczkę z listy, aby zobaczyć, co robi, jej instrukcje i ustawienia.',

  // Detail pane
  '← All plugins': '← Wszystkie wtyczki',
  'Author and signature': 'Autor i podpis',
  'By {author}. ': 'Autor: {author}. ',
  'Bundled with Corvane and updated with the app.': 'Dołączona do Corvane i aktualizowana razem z aplikacją.',
  official: 'oficjalna',
  community: 'społeczności',
  'Built by {author}, an independent plugin for Corvane.': 'Autor: {author}; niezależna wtyczka do Corvane.',
  'An independent plugin for Corvane.': 'Niezależna wtyczka do Corvane.',
  'Published by the Corvane developer and installed from the official market. Plugins carry no cryptographic signature; this is judged by where the package was downloaded from.':
    'Opublikowana przez twórcę Corvane i zainstalowana z oficjalnego sklepu. Wtyczki nie mają podpisu kryptograficznego; ocenia się to po tym, skąd pobrano pakiet.',
  'Not from the official Corvane market (a community plugin or a local folder). Only its author vouches for it.':
    'Nie pochodzi z oficjalnego sklepu Corvane (wtyczka społeczności lub folder lokalny). Ręczy za nią tylko jej autor.',
  Instructions: 'Instrukcje',
  'Where to find it': 'Gdzie ją znaleźć',
  'For example': 'Na przykład',
  'Turn on first': 'Najpierw włącz',
  '{list} — without that, this one has nothing to work on.': '{list} — bez niej ta wtyczka nie ma na czym pracować.',
  '{list} — without those, this one has nothing to work on.': '{list} — bez nich ta wtyczka nie ma na czym pracować.',
  'Adds right now': 'Dodaje teraz',
  'nothing yet': 'jeszcze nic',
  '{count} more': { one: 'jeszcze {count}', few: 'jeszcze {count}', many: 'jeszcze {count}', other: 'jeszcze {count}' },
  'Allowed to': 'Może',
  'Talks to': 'Łączy się z',
  'The + menu: {labels}': 'Menu +: {labels}',
  "A project's Modules: {labels}": 'Moduły projektu: {labels}',
  'The sidebar: {titles}': 'Pasek boczny: {titles}',
  'In a note: type / for its blocks': 'W notatce: wpisz /, aby wstawić jej bloki',
  'The bottom-left corner of your notes': 'Lewy dolny róg Twoich notatek',
  'The plugin is active, but it has not supplied a renderable settings panel yet.':
    'Wtyczka jest aktywna, ale nie dostarczyła jeszcze panelu ustawień, który można wyświetlić.',
  'This plugin settings panel failed without stopping Core.': 'Ten panel ustawień wtyczki zawiódł, ale Core działa dalej.',
  'This plugin is not active.': 'Ta wtyczka nie jest aktywna.',

  // Settings form
  'No folder chosen': 'Nie wybrano folderu',
  'Choose…': 'Wybierz…',

  // Flows
  '{name} installed and activated.': 'Zainstalowano i włączono {name}.',
  '{name} reloaded.': 'Przeładowano {name}.',
  '{id} removed from Core registry.': 'Usunięto {id} z rejestru Core.',
};
