// Polish texts of the project dashboard, keyed by the English text of the code.
import type { Catalogue } from '../entries';

export const dashboard: Catalogue = {
  'A Gantt timeline of dated tasks, milestones and cycles.': 'Oś czasu Gantta z zadaniami, kamieniami milowymi i cyklami, które mają daty.',
  'A milestone is a date to hit, a cycle is a stretch of work, a release is something you ship.':
    'Kamień milowy to data do osiągnięcia, cykl to odcinek pracy, a wydanie to coś, co dostarczasz.',
  'A month calendar of dated records, with external calendar sync.': 'Miesięczny kalendarz rekordów z datami, z synchronizacją zewnętrznych kalendarzy.',
  Cycles: 'Cykle',
  Edit: 'Edytuj',
  'Milestones, cycles and releases for this project.': 'Kamienie milowe, cykle i wydania tego projektu.',
  Milestones: 'Kamienie milowe',
  'New planning item': 'Nowy element planu',
  'No container selected.': 'Nie wybrano kontenera.',
  'No milestones, cycles or releases yet.': 'Nie ma jeszcze kamieni milowych, cykli ani wydań.',
  'Open note': 'Otwórz notatkę',
  'Open note (description)': 'Otwórz notatkę (opis)',
  Overdue: 'Po terminie',
  'Project dashboard': 'Pulpit projektu',
  Property: 'Właściwość',
  Releases: 'Wydania',
  'Selected: {count}': 'Wybrane: {count}',
  'This item changed somewhere else. Reopen it to see the current values.':
    'Ten element zmienił się gdzie indziej. Otwórz go ponownie, aby zobaczyć aktualne wartości.',
  'This week': 'Ten tydzień',
  Timeline: 'Oś czasu',
  'What is it called?': 'Jak to się nazywa?',
};
