// Polish texts of the typewriter's Codex and Board tabs.
import type { Catalogue } from '../entries';

export const typewriterWorld: Catalogue = {
  // Codex
  Characters: 'Postacie',
  Locations: 'Miejsca',
  Memos: 'Notatki',
  '+ New character': '+ Nowa postać',
  '+ New location': '+ Nowe miejsce',
  '+ New plotline': '+ Nowy wątek',
  '+ New memo': '+ Nowa notatka',
  'No entries yet.': 'Nie ma jeszcze wpisów.',
  'No matching entries.': 'Brak pasujących wpisów.',
  'Edit notes': 'Edytuj notatki',
  'POV of scenes': 'Narrator scen',
  'Present in scenes': 'Obecność w scenach',
  'Setting for scenes': 'Miejsce akcji scen',
  'Covers scenes': 'Obejmuje sceny',
  none: 'brak',
  'Add scene…': 'Dodaj scenę…',
  'Remove {title}': 'Usuń: {title}',
  'Untitled scene': 'Scena bez tytułu',
  'Related characters': 'Powiązane postacie',
  ' (linked from)': ' (powiązanie zwrotne)',
  'Relationship (e.g. sister)': 'Relacja (np. siostra)',
  '"Related" holds free text, which is kept as it is. Clear it in the properties panel to link characters here.':
    'Pole „Related” zawiera dowolny tekst, który zostaje bez zmian. Wyczyść je w panelu właściwości, aby łączyć tu postacie.',
  'Appears in': 'Występuje w',
  'No linked scenes yet.': 'Nie ma jeszcze powiązanych scen.',
  "Open “Edit notes” to write the memo itself. Link it to Board cards from a card's right-click menu.":
    'Otwórz „Edytuj notatki”, aby napisać samą notatkę. Połącz ją z kartami tablicy z menu karty pod prawym przyciskiem.',

  // Board
  'Add node': 'Dodaj węzeł',
  'Add timeline marker': 'Dodaj znacznik osi czasu',
  'Group into frame': 'Zgrupuj w ramkę',
  'Drag to move · Shift-click to select · right-click for more': 'Przeciągnij, aby przesunąć · Shift+klik, aby zaznaczyć · prawy przycisk: więcej',
  "Drag a card to move it (snaps to a grid). Shift-click or drag the background to select several. Drag a dot on a card's edge onto another card to connect. Right-click for more.":
    'Przeciągnij kartę, aby ją przesunąć (przyciąga się do siatki). Shift+klik albo przeciągnięcie po tle zaznacza kilka. Przeciągnij kropkę z krawędzi karty na inną kartę, aby je połączyć. Prawy przycisk: więcej.',
  'The board is empty': 'Tablica jest pusta',
  'Add a card, or write scenes in the Manuscript tab — they appear here by themselves.': 'Dodaj kartę albo pisz sceny na karcie Rękopis — pojawią się tu same.',
  'Drag onto another card to connect': 'Przeciągnij na inną kartę, aby połączyć',
  'New node': 'Nowy węzeł',
  Frame: 'Ramka',
  'Time jump': 'Skok w czasie',
  'Link to Codex': 'Połącz z kodeksem',
  'No Codex entries yet': 'Kodeks nie ma jeszcze wpisów',
  'Add to frame': 'Dodaj do ramki',
  'Remove from frame': 'Usuń z ramki',
  Ungroup: 'Rozgrupuj',
};
