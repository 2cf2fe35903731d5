// Draws the slash and link menu straight into its element. A React commit
// while the caret is in the editor reads the selection across the whole
// note, so the menu, which changes on every key while it is open, is kept
// out of React.

import type { MenuController, MenuState } from './controller';

export class MenuView {
  private drawn: MenuState | null = null;
  private drawnKeys = '';
  private readonly stop: () => void;

  // `label` gives the menu's accessible name in each mode.
  constructor(
    private readonly host: HTMLElement,
    private readonly controller: MenuController,
    private readonly label: (mode: MenuState['mode']) => string,
  ) {
    host.addEventListener('mousedown', this.onDown);
    host.addEventListener('mouseover', this.onOver);
    this.stop = controller.subscribe(() => this.draw());
    this.draw();
  }

  dispose(): void {
    this.stop();
    this.host.removeEventListener('mousedown', this.onDown);
    this.host.removeEventListener('mouseover', this.onOver);
  }

  private rowIndex(event: Event): number {
    const row = (event.target as Element | null)?.closest?.('.core-slash-menu-row') ?? null;
    return row === null ? -1 : Number(row.getAttribute('data-index'));
  }

  private readonly onDown = (event: MouseEvent): void => {
    // The editor keeps the focus (and the caret) while a row is pressed.
    event.preventDefault();
    const index = this.rowIndex(event);
    if (index >= 0) {
      void this.controller.pick(index);
    }
  };

  private readonly onOver = (event: MouseEvent): void => {
    const index = this.rowIndex(event);
    if (index >= 0) {
      this.controller.hover(index);
    }
  };

  private draw(): void {
    const state = this.controller.state;
    const previous = this.drawn;
    this.drawn = state;
    const host = this.host;
    // Inserting or removing nodes, or taking the menu out of the layout and
    // back, makes the next frame slow in a long note. So the row elements
    // stay (hidden) once made, and once the menu has shown it stays in the
    // layout: closing it, or a filter that matches nothing, only hides its
    // rows and makes it invisible (on its own layer, see menus.css, which
    // spares the note a repaint).
    // A row shows only while the menu does (`[hidden]` on every row otherwise).
    if (!state.open || state.rows.length === 0) {
      if (!host.hidden && this.drawnKeys !== '') {
        this.hideRows();
        host.style.visibility = 'hidden';
      }
      return;
    }
    if (host.style.visibility !== '') {
      host.style.visibility = '';
    }
    if (previous === null || !previous.open || previous.mode !== state.mode || host.hidden) {
      host.hidden = false;
      host.className = `core-slash-menu is-${state.mode}`;
      host.setAttribute('aria-label', this.label(state.mode));
    }
    const keys = state.rows.map((row) => row.key).join('\n');
    if (keys !== this.drawnKeys) {
      this.drawnKeys = keys;
      this.fill(state);
    } else if (previous !== null && previous.active !== state.active) {
      host.children[previous.active]?.classList.remove('is-active');
      host.children[previous.active]?.setAttribute('aria-selected', 'false');
      const active = host.children[state.active];
      active?.classList.add('is-active');
      active?.setAttribute('aria-selected', 'true');
      // Only for the arrow keys: scrolling into view lays the whole page out.
      active?.scrollIntoView?.({ block: 'nearest' });
    }
    if (previous?.place !== state.place) {
      this.place(state);
    }
  }

  private hideRows(): void {
    for (const row of this.host.children) {
      hide(row as HTMLElement, true);
    }
    this.drawnKeys = '';
  }

  // Writes the rows into the row elements already there (new elements on
  // every key make the frame after it much slower in a long note), adding
  // what is missing and hiding what is left over.
  private fill(state: MenuState): void {
    const host = this.host;
    const doc = host.ownerDocument;
    state.rows.forEach((row, index) => {
      let element = host.children[index] as HTMLElement | undefined;
      if (element === undefined) {
        element = doc.createElement('div');
        element.setAttribute('role', 'option');
        element.setAttribute('data-index', String(index));
        const name = doc.createElement('span');
        name.className = 'core-slash-menu-name';
        const small = doc.createElement('small');
        small.className = 'core-slash-menu-detail';
        element.append(name, small);
        host.append(element);
      }
      const active = index === state.active;
      const className = `core-slash-menu-row${active ? ' is-active' : ''}`;
      if (element.className !== className) {
        element.className = className;
        element.setAttribute('aria-selected', String(active));
      }
      hide(element, false);
      setText(element.children[0] as HTMLElement, row.label);
      const detail = element.children[1] as HTMLElement;
      setText(detail, row.detail);
      hide(detail, row.detail === '');
    });
    for (let index = state.rows.length; index < host.children.length; index++) {
      hide(host.children[index] as HTMLElement, true);
    }
  }

  private place({ place }: MenuState): void {
    const style = this.host.style;
    if (place === null) {
      style.cssText = '';
      return;
    }
    style.left = `${place.left}px`;
    style.width = `${place.width}px`;
    style.maxHeight = `${place.maxHeight}px`;
    style.top = place.top === null ? '' : `${place.top}px`;
    style.bottom = place.bottom === null ? '' : `calc(100% - ${place.bottom}px)`;
  }
}

// Writes `hidden` only when it changes: every write is a mutation.
function hide(element: HTMLElement, hidden: boolean): void {
  if (element.hidden !== hidden) {
    element.hidden = hidden;
  }
}

function setText(element: HTMLElement, text: string): void {
  const node = element.firstChild;
  if (node instanceof Text) {
    if (node.data !== text) {
      node.data = text;
    }
  } else {
    element.textContent = text;
  }
}
