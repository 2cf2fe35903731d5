// Polish texts of code-block renders: diagrams, comparisons, the viewer and
// "Diagram appearance".
import type { Catalogue } from '../entries';

export const renders: Catalogue = {
  'Edit code': 'Edytuj kod',
  // Diagrams and their actions
  "Mermaid couldn't render this diagram: {message}": 'Mermaid nie mógł narysować tego diagramu: {message}',
  Expand: 'Powiększ',
  'Full screen — scroll to zoom, drag to move': 'Pełny ekran — przewijaj, by powiększać, przeciągaj, by przesuwać',
  'Copy image': 'Kopiuj obraz',
  'Copy as a PNG picture, ready to paste into mail or a document': 'Kopiuj jako obraz PNG, gotowy do wklejenia do wiadomości lub dokumentu',
  'Save as SVG…': 'Zapisz jako SVG…',
  'Save as PNG…': 'Zapisz jako PNG…',
  'Diagram: {message}': 'Diagram: {message}',
  Diagram: 'Diagram',
  Fit: 'Dopasuj',
  // Comparisons
  'Previous version': 'Poprzednia wersja',
  'New version': 'Nowa wersja',
  'Add a ===== line between the two snippets.': 'Dodaj wiersz ===== między dwoma fragmentami.',
  'This comparison is too large for line-by-line marks.': 'To porównanie jest za duże, by oznaczyć zmiany wiersz po wierszu.',
  // Diagram appearance
  "These defaults apply on this device. A diagram's own config front matter still wins.":
    'Te ustawienia domyślne obowiązują na tym urządzeniu. Własna konfiguracja diagramu w nagłówku nadal ma pierwszeństwo.',
  "Corvane's own colours. Follows Daylight, Midnight and any theme pack.": 'Własne kolory Corvane. Podąża za motywem Dzienny, Nocny i każdym pakietem motywów.',
  Default: 'Domyślny',
  "Mermaid's classic look: lilac boxes, yellow notes. A light palette, shown on a soft panel in Midnight.":
    'Klasyczny wygląd Mermaid: liliowe prostokąty, żółte notatki. Jasna paleta, w motywie Nocny pokazywana na miękkim panelu.',
  Neutral: 'Neutralny',
  'Black, white and greys. A light palette, shown on a soft panel in Midnight.': 'Czerń, biel i szarości. Jasna paleta, w motywie Nocny pokazywana na miękkim panelu.',
  Forest: 'Las',
  'Shades of green. A light palette, shown on a soft panel in Midnight.': 'Odcienie zieleni. Jasna paleta, w motywie Nocny pokazywana na miękkim panelu.',
  Base: 'Bazowy',
  "Mermaid's plain starting theme. Best with your own colours below.": 'Prosty motyw startowy Mermaid. Najlepiej z własnymi kolorami poniżej.',
  'Hand-drawn look': 'Wygląd odręczny',
  'Give diagrams a sketch-like style.': 'Nadaj diagramom styl szkicu.',
  'ELK layout': 'Układ ELK',
  'Use the ELK engine, which can arrange larger diagrams more neatly.': 'Użyj silnika ELK, który porządniej układa większe diagramy.',
  Colours: 'Kolory',
  'Each colour starts on Auto, taken from the theme above. Pick one to use it in every diagram.':
    'Każdy kolor zaczyna od ustawienia Auto, wziętego z motywu powyżej. Wybierz kolor, by używać go w każdym diagramie.',
  'Diagram background': 'Tło diagramu',
  'Behind the whole diagram. Auto leaves it clear, so the note shows through.': 'Za całym diagramem. Auto zostawia je przezroczyste, więc widać notatkę.',
  'Node fill': 'Wypełnienie węzłów',
  'Inside boxes, decisions, states and sequence actors.': 'Wewnątrz prostokątów, decyzji, stanów i uczestników sekwencji.',
  'Node border': 'Obramowanie węzłów',
  'The outline of boxes, decisions and actors.': 'Kontur prostokątów, decyzji i uczestników.',
  'Node text': 'Tekst węzłów',
  'Labels inside boxes and actors.': 'Etykiety wewnątrz prostokątów i uczestników.',
  'Lines and arrows': 'Linie i strzałki',
  'Connectors, arrowheads and sequence messages.': 'Łączniki, groty strzałek i komunikaty sekwencji.',
  'Group fill': 'Wypełnienie grup',
  'Inside subgraphs and other groups.': 'Wewnątrz podgrafów i innych grup.',
  'Group border': 'Obramowanie grup',
  'The outline of subgraphs and other groups.': 'Kontur podgrafów i innych grup.',
  Auto: 'Auto',
  'Auto (from the theme)': 'Auto (z motywu)',
  Hex: 'Hex',
  'Live preview': 'Podgląd na żywo',
};
