// Polish texts of the slash, link and create menus and of the "New {kind}" /
// Modules dialog, keyed by the English text of the code.
import type { Catalogue } from '../entries';

export const menus: Catalogue = {
  // Slash menu rows
  'Heading 1': 'Nagłówek 1',
  'Heading 2': 'Nagłówek 2',
  'Heading 3': 'Nagłówek 3',
  'Insert a level 1 heading': 'Wstaw nagłówek poziomu 1',
  'Insert a level 2 heading': 'Wstaw nagłówek poziomu 2',
  'Insert a level 3 heading': 'Wstaw nagłówek poziomu 3',
  'Bullet list': 'Lista punktowana',
  'Start a bulleted list': 'Zacznij listę punktowaną',
  'Numbered list': 'Lista numerowana',
  'Start a numbered list': 'Zacznij listę numerowaną',
  'Task list': 'Lista zadań',
  'Start a checklist': 'Zacznij listę kontrolną',
  Quote: 'Cytat',
  'Insert a block quote': 'Wstaw cytat blokowy',
  'Insert a fenced code block': 'Wstaw blok kodu',
  'Code comparison': 'Porównanie kodu',
  'Compare two code snippets side by side': 'Porównaj dwa fragmenty kodu obok siebie',
  Divider: 'Linia podziału',
  'Insert a horizontal divider': 'Wstaw poziomą linię podziału',
  'Markdown table': 'Tabela Markdown',
  'A small table inside the note': 'Mała tabela w notatce',
  'Link to a web page': 'Link do strony internetowej',
  Image: 'Obraz',
  'Insert a picture from a file': 'Wstaw obraz z pliku',
  'Mermaid diagram': 'Diagram Mermaid',
  'A diagram drawn from text (flowchart, sequence, Gantt…)': 'Diagram rysowany z tekstu (schemat blokowy, sekwencja, Gantt…)',
  'Live list of matching items': 'Żywa lista pasujących elementów',
  'A block that answers itself — no manual updating': 'Blok, który sam się aktualizuje — bez ręcznej pracy',
  'Format this code block': 'Sformatuj ten blok kodu',
  'Link to': 'Link do',
  Insert: 'Wstaw',
  'A block cannot contain a line starting with ```': 'Blok nie może zawierać wiersza zaczynającego się od ```',

  // Plugin command summaries
  '{name}: {text}': '{name}: {text}',
  '{name}: completed.': '{name}: gotowe.',
  '{name}: {type} “{title}” is ready.': '{name}: {type} „{title}” jest gotowy.',
  '{name}: work pack “{packId}” is ready.': '{name}: pakiet pracy „{packId}” jest gotowy.',
  '{name}: {count} work models are available.': '{name}: dostępne modele pracy: {count}.',
  '{name}: {count} automation rules loaded.': '{name}: wczytane reguły automatyzacji: {count}.',
  '{name}: workspace content is ready.': '{name}: zawartość obszaru roboczego jest gotowa.',

  // Create menu
  'Overview of several projects.': 'Przegląd kilku projektów.',
  'More with plugins…': 'Więcej dzięki wtyczkom…',
  'Timelines, finance, automations, tables and more.': 'Osie czasu, finanse, automatyzacje, tabele i więcej.',
  'New workspace': 'Nowy obszar roboczy',

  // "New {kind}" and Modules dialog
  'New {kind}': 'Nowy {kind}',
  project: 'projekt',
  folder: 'folder',
  workspace: 'obszar roboczy',
  Modules: 'Moduły',
  'Modules: choose what this shows': 'Moduły: wybierz, co tu widać',
  Name: 'Nazwa',
  'What it starts with. You can change this later under Modules.': 'Od czego zaczyna. Możesz to później zmienić w Modułach.',
  'Turn parts on or off for this {kind}. Turning one off hides it; nothing is deleted.':
    'Włącz lub wyłącz części dla tego elementu ({kind}). Wyłączenie tylko ukrywa; nic nie jest usuwane.',
  'More with plugins': 'Więcej dzięki wtyczkom',
  'Timeline, Planning and Calendar': 'Oś czasu, planowanie i kalendarz',
  'A Gantt timeline of dated work, milestones and releases, and a month calendar.':
    'Oś czasu Gantta dla prac z datami, kamieni milowych i wydań oraz kalendarz miesięczny.',
  'A budget, costs, income and time entries for the project.': 'Budżet, koszty, przychody i wpisy czasu projektu.',
  'Rules that do the routine for you, such as setting a finish date when a task is done.':
    'Reguły, które wykonują rutynę za ciebie, np. ustawiają datę zakończenia, gdy zadanie jest gotowe.',
  'Turn on': 'Włącz',
  'Turning on…': 'Włączanie…',
  Create: 'Utwórz',
  Save: 'Zapisz',
};
