// Polish texts of the workspace dashboard (a space's Overview tab), keyed by the English text of the code.
import type { Catalogue } from '../entries';

export const workspaceDashboard: Catalogue = {
  Overview: 'Przegląd',
  'Workspace dashboard': 'Pulpit przestrzeni roboczej',
  "Projects with open/closed counts, this week's work and recent activity.":
    'Projekty z liczbą otwartych i zamkniętych spraw, praca na ten tydzień i ostatnie zmiany.',
  'This view needs a workspace.': 'Ten widok wymaga przestrzeni roboczej.',
  overdue: 'po terminie',
  today: 'dziś',
  'next 7 days': 'najbliższe 7 dni',
  'no due date': 'bez terminu',
  'Capture a task': 'Zapisz zadanie',
  Overdue: 'Po terminie',
  'Due today': 'Na dziś',
  'Next 7 days': 'Najbliższe 7 dni',
  'Later (up to 14 days)': 'Później (do 14 dni)',
  'Needs attention': 'Wymaga uwagi',
  'Nothing is due in the next two weeks.': 'W najbliższych dwóch tygodniach nic nie ma terminu.',
  yesterday: 'wczoraj',
  tomorrow: 'jutro',
  'Active (cycle status)': 'Aktywny (status cyklu)',
  Ignore: 'Ukryj',
  'Stop showing this item under “No due date”': 'Nie pokazuj tej pozycji w sekcji „Bez terminu”',
  'Everything without a due date is ignored.': 'Wszystko bez terminu jest ukryte.',
  'Restore ignored ({count})': 'Przywróć ukryte ({count})',
  'Open: {count} (with due date: {dated})': 'Otwarte: {count} (z terminem: {dated})',
  'Earliest deadline: {date}': 'Najbliższy termin: {date}',
  'Unfinished in notes': 'Niedokończone w notatkach',
  'Hide checkboxes from this item': 'Ukryj pola wyboru z tej pozycji',
  'Show all': 'Pokaż wszystko',
  'Recently changed': 'Ostatnio zmienione',
  'This workspace is empty. Add a project, a note or a task to see something here.':
    'Ta przestrzeń robocza jest pusta. Dodaj projekt, notatkę lub zadanie, aby coś tu zobaczyć.',
};
