// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { StoredObject } from '../../../bridge/core';
import { typeRules } from '../../../shell/objects';
import { MoveDialog } from '../../../shell/tree/MoveDialog';
import { SidebarTree, SIDEBAR_ROW_MIME, type SidebarTreeProps, type TreeMenuActions } from '../../../shell/tree/SidebarTree';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const ROW = 30;
const rules = typeRules([]);
const none: ReadonlySet<string> = new Set();

function obj(id: string, type: string, title: string, parent: string | null = null, props = '{}'): StoredObject {
  return { id, type, title, content: '', props, created_at: 1, updated_at: 1, archived_at: null, trashed_at: null, parent_id: parent };
}

function menuActions(): TreeMenuActions {
  return {
    rename: vi.fn(),
    moveTo: vi.fn(),
    newInside: vi.fn(),
    duplicate: vi.fn(),
    history: vi.fn(),
    setFavourite: vi.fn(),
    toggleProtect: vi.fn(),
    trash: vi.fn(),
  };
}

let root: Root | null = null;
let host: HTMLElement;

beforeEach(() => {
  host = document.createElement('div');
  document.body.appendChild(host);
  // Rows are ROW high at the top of the window; jsdom lays nothing out.
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
    top: 0, bottom: ROW, left: 0, right: 200, height: ROW, width: 200, x: 0, y: 0, toJSON: () => ({}),
  });
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

function renderTree(overrides: Partial<SidebarTreeProps>) {
  const props: SidebarTreeProps = {
    objects: [],
    types: [],
    rules,
    provided: none,
    openId: null,
    favouriteId: null,
    expanded: none,
    onToggle: vi.fn(),
    compact: false,
    onOpen: vi.fn(),
    onRename: vi.fn(),
    onDrop: vi.fn(),
    actions: menuActions(),
    ...overrides,
  };
  root ??= createRoot(host);
  act(() => root!.render(<SidebarTree {...props} />));
  return props;
}

function row(id: string): HTMLLIElement {
  const found = host.querySelector<HTMLLIElement>(`li[data-object-id="${id}"]`);
  if (found === null) {
    throw new Error(`no row ${id}`);
  }
  return found;
}

function fire(target: Element, type: string, init: Record<string, unknown> = {}): Event {
  const event = new Event(type, { bubbles: true, cancelable: true });
  for (const [key, value] of Object.entries(init)) {
    Object.defineProperty(event, key, { value });
  }
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

function key(target: Element, name: string) {
  act(() => {
    target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));
  });
}

function type(input: HTMLInputElement, value: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

function click(target: Element) {
  act(() => {
    (target as HTMLElement).click();
  });
}

const texts = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent);

describe('renaming a row in place', () => {
  const plan = obj('n1', 'note', 'Plan');
  const cases: { name: string; start: 'dblclick' | 'F2'; value: string; end: 'Enter' | 'Escape' | 'blur'; renamed: string | null }[] = [
    { name: 'Enter commits the trimmed title', start: 'dblclick', value: '  Roadmap  ', end: 'Enter', renamed: 'Roadmap' },
    { name: 'leaving the field commits', start: 'F2', value: 'Roadmap', end: 'blur', renamed: 'Roadmap' },
    { name: 'Escape cancels', start: 'dblclick', value: 'Roadmap', end: 'Escape', renamed: null },
    { name: 'a blank title does nothing', start: 'dblclick', value: '   ', end: 'Enter', renamed: null },
    { name: 'an unchanged title does nothing', start: 'F2', value: ' Plan ', end: 'blur', renamed: null },
  ];
  it.each(cases)('$name', ({ start, value, end, renamed }) => {
    const props = renderTree({ objects: [plan] });
    const button = row('n1').querySelector('.core-object-row')!;
    if (start === 'dblclick') {
      fire(button, 'dblclick');
    } else {
      key(button, 'F2');
    }
    const input = row('n1').querySelector<HTMLInputElement>('input.core-object-row-rename')!;
    expect(input.value).toBe('Plan');
    expect(document.activeElement).toBe(input);
    type(input, value);
    if (end === 'blur') {
      act(() => input.blur());
    } else {
      key(input, end);
    }
    expect(row('n1').querySelector('input')).toBeNull();
    expect(props.onRename).toHaveBeenCalledTimes(renamed === null ? 0 : 1);
    if (renamed !== null) {
      expect(props.onRename).toHaveBeenCalledWith(plan, renamed);
    }
    expect(props.onOpen).not.toHaveBeenCalled();
  });
});

describe('rows', () => {
  it('marks the open row and its ancestors, the favourite, and toggles only what has children', () => {
    const objects = [
      obj('outer', 'folder', 'Outer'),
      obj('inner', 'folder', '', 'outer'),
      obj('a', 'note', 'A', 'inner'),
      obj('empty', 'project', 'Empty'),
      obj('b', 'bookmark', 'B'),
    ];
    const props = renderTree({ objects, openId: 'a', favouriteId: 'b', expanded: new Set(['outer', 'inner']) });
    const rowButton = (id: string) => row(id).querySelector('.core-object-row')!;
    expect(rowButton('a').className).toBe('core-object-row is-selected');
    expect(rowButton('outer').className).toBe('core-object-row is-ancestor');
    expect(rowButton('inner').className).toBe('core-object-row is-ancestor');
    expect(rowButton('inner').textContent).toBe('Untitled note');
    expect(row('a').style.paddingLeft).toBe('28px');
    expect(row('b').querySelector('.core-object-row-favourite')!.getAttribute('aria-label')).toBe('Opens on start');
    expect(host.querySelectorAll('.core-object-row-favourite')).toHaveLength(1);

    const toggle = (id: string) => row(id).querySelector<HTMLButtonElement>('button.core-tree-toggle')!;
    expect(toggle('outer').getAttribute('aria-label')).toBe('Collapse Outer');
    expect(toggle('inner').getAttribute('aria-label')).toBe('Collapse Untitled note');
    expect([toggle('empty').className, toggle('empty').disabled, toggle('empty').getAttribute('aria-label')]).toEqual([
      'core-tree-toggle is-visible',
      true,
      'Expand Empty',
    ]);
    expect(toggle('b').classList.contains('is-visible')).toBe(false);

    click(toggle('outer'));
    expect(props.onToggle).toHaveBeenCalledWith('outer');
    click(rowButton('b'));
    expect(props.onOpen).toHaveBeenCalledWith(objects[4]);
  });
});

describe('dragging rows', () => {
  // Outer holds Inner; two notes at the top level below them.
  const objects = [obj('outer', 'folder', 'Outer'), obj('inner', 'folder', 'Inner', 'outer'), obj('a', 'note', 'A'), obj('b', 'note', 'B')];

  function scriptedTransfer() {
    const data = new Map<string, string>();
    return {
      effectAllowed: 'all',
      dropEffect: 'none',
      setData: (format: string, value: string) => void data.set(format, value),
      getData: (format: string) => data.get(format) ?? '',
      data,
    };
  }

  const cases = [
    { name: 'a note onto a folder goes inside', from: 'a', onto: 'outer', r: 0.5, position: 'inside', mark: 'is-drag-into' },
    { name: 'a note onto a sibling note goes before it', from: 'b', onto: 'a', r: 0.8, position: 'before', mark: 'is-drag-over' },
    { name: 'a folder onto its own descendant offers nothing', from: 'outer', onto: 'inner', r: 0.5, position: null, mark: null },
    { name: 'a folder onto itself offers nothing', from: 'outer', onto: 'outer', r: 0.5, position: null, mark: null },
    { name: 'into its current parent offers nothing', from: 'inner', onto: 'outer', r: 0.9, position: null, mark: null },
  ] as const;

  it.each(cases)('$name', ({ from, onto, r, position, mark }) => {
    const props = renderTree({ objects, expanded: new Set(['outer']) });
    const transfer = scriptedTransfer();
    fire(row(from).querySelector('.core-object-row')!, 'dragstart', { dataTransfer: transfer });
    expect(transfer.data.get(SIDEBAR_ROW_MIME)).toBe(from);
    expect(transfer.effectAllowed).toBe('move');

    const over = fire(row(onto), 'dragover', { dataTransfer: transfer, clientY: r * ROW });
    expect(over.defaultPrevented).toBe(position !== null);
    expect([...row(onto).classList].filter((c) => c.startsWith('is-drag-'))).toEqual(mark === null ? [] : [mark]);

    const drop = fire(row(onto), 'drop', { dataTransfer: transfer, clientY: r * ROW });
    expect(drop.defaultPrevented).toBe(position !== null);
    expect(props.onDrop).toHaveBeenCalledTimes(position === null ? 0 : 1);
    if (position !== null) {
      expect(props.onDrop).toHaveBeenCalledWith(from, onto, position);
    }
    expect(host.querySelector('.is-drag-into, .is-drag-over')).toBeNull();
  });

  it('takes the id kept at dragstart when the drop carries none, and clears marks on leave', () => {
    const props = renderTree({ objects, expanded: new Set(['outer']) });
    fire(row('a').querySelector('.core-object-row')!, 'dragstart', { dataTransfer: scriptedTransfer() });
    const empty = scriptedTransfer();
    fire(row('inner'), 'dragover', { dataTransfer: empty, clientY: 20 });
    expect(row('inner').classList.contains('is-drag-into')).toBe(true);
    fire(row('inner'), 'dragleave', { dataTransfer: empty, relatedTarget: null });
    expect(row('inner').classList.contains('is-drag-into')).toBe(false);
    fire(row('inner'), 'drop', { dataTransfer: empty, clientY: 20 });
    expect(props.onDrop).toHaveBeenCalledWith('a', 'inner', 'inside');
  });
});

describe('the row menu', () => {
  const plans = obj('plans', 'folder', 'Plans');
  const objects = [plans, obj('x', 'note', 'X', 'plans'), obj('y', 'note', 'Y', 'plans'), obj('z', 'note', 'Z', 'y'), obj('u', 'note', '', null, '{"_protected":true}')];

  function openMenu(id: string) {
    fire(row(id), 'contextmenu', { clientX: 40, clientY: 50 });
    return document.querySelector<HTMLElement>('div.core-create-menu.core-row-context-menu')!;
  }

  const button = (menu: HTMLElement, label: string) => [...menu.querySelectorAll('button')].find((b) => b.textContent === label)!;

  it.each([
    { id: 'plans', favourite: null, entries: ['Rename', 'Move to…', 'New inside…', 'Version history', 'Open on start', 'Delete'] },
    { id: 'u', favourite: 'u', entries: ['Rename', 'Move to…', 'Duplicate', 'Version history', "Don't open on start", 'Stop protecting from AI', 'Delete'] },
    { id: 'x', favourite: null, entries: ['Rename', 'Move to…', 'Duplicate', 'Version history', 'Open on start', 'Protect from AI', 'Delete'] },
  ])('lists the entries of $id in order', ({ id, favourite, entries }) => {
    renderTree({ objects, favouriteId: favourite, expanded: new Set(['plans']) });
    const menu = openMenu(id);
    expect(menu.getAttribute('role')).toBe('menu');
    expect(texts('.core-row-context-menu [role=menuitem]')).toEqual(entries);
  });

  it('offers "Resolve conflict" on either side of a recorded conflict and "Compare with…" on other non-containers', () => {
    const actions = { ...menuActions(), conflictOf: (o: StoredObject) => (o.id === 'x' || o.id === 'y' ? 'y' : null), openConflict: vi.fn() };
    renderTree({ objects, expanded: new Set(['plans']), actions });
    const entriesOf = (id: string) => {
      openMenu(id);
      const entries = texts('.core-row-context-menu [role=menuitem]');
      key(document.body, 'Escape');
      return entries.filter((e) => e === 'Resolve conflict' || e === 'Compare with…');
    };
    expect([entriesOf('x'), entriesOf('y'), entriesOf('u'), entriesOf('plans')]).toEqual([['Resolve conflict'], ['Resolve conflict'], ['Compare with…'], []]);
    let menu = openMenu('x');
    click(button(menu, 'Resolve conflict'));
    menu = openMenu('u');
    click(button(menu, 'Compare with…'));
    expect(actions.openConflict.mock.calls).toEqual([['y'], ['u']]);
  });

  it('"Export and print" follows Duplicate and offers "Import here…" only inside containers', () => {
    const exports = { downloadMarkdown: vi.fn(), exportJson: vi.fn(), importHere: vi.fn(), print: vi.fn() };
    renderTree({ objects, expanded: new Set(['plans']), actions: { ...menuActions(), exports } });
    let menu = openMenu('x');
    expect(texts('.core-row-context-menu [role=menuitem]').slice(2, 4)).toEqual(['Duplicate', 'Export and print']);
    click(button(menu, 'Export and print'));
    expect(texts('.core-menu-group [role=menuitem]')).toEqual(['Download as Markdown (.md)', 'Export JSON (with children)', 'Print / Save as PDF']);
    click(button(menu, 'Print / Save as PDF'));
    expect(exports.print.mock.calls.map(([o]) => (o as StoredObject).id)).toEqual(['x']);
    expect(document.querySelector('.core-row-context-menu')).toBeNull();
    menu = openMenu('plans');
    click(button(menu, 'Export and print'));
    expect(texts('.core-menu-group [role=menuitem]')).toEqual([
      'Download as Markdown (.md)',
      'Export JSON (with children)',
      'Import here…',
      'Print / Save as PDF',
    ]);
    click(button(menu, 'Import here…'));
    expect(exports.importHere.mock.calls.map(([o]) => (o as StoredObject).id)).toEqual(['plans']);
  });

  it('puts plugin commands first and plugin creators in "New inside…", each closing the menu when chosen', () => {
    const summarise = vi.fn();
    const board = vi.fn();
    const actions = {
      ...menuActions(),
      pluginEntries: (o: StoredObject) => [{ key: 'p:sum', label: `Summarise ${o.title}`, run: summarise }],
      pluginCreates: () => [{ key: 'p:board', label: 'Board', run: board }],
    };
    renderTree({ objects, expanded: new Set(['plans']), actions });
    let menu = openMenu('plans');
    expect(texts('.core-row-context-menu [role=menuitem]').slice(0, 2)).toEqual(['Summarise Plans', 'Rename']);
    click(button(menu, 'Summarise Plans'));
    expect(summarise).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.core-row-context-menu')).toBeNull();
    menu = openMenu('plans');
    click(button(menu, 'New inside…'));
    expect(texts('.core-menu-group [role=menuitem]')).toEqual(['New note', 'Folder', 'Board']);
    click(button(menu, 'Board'));
    expect(board).toHaveBeenCalledTimes(1);
  });

  it('asks twice before trashing a container, counting what is inside', () => {
    const props = renderTree({ objects, expanded: new Set(['plans']) });
    let menu = openMenu('plans');
    click(button(menu, 'Delete'));
    expect(texts('.core-row-context-menu p')).toEqual(['"Plans" contains 3 items.', 'Everything inside goes to the trash with it.']);
    expect(texts('.core-row-context-menu button')).toEqual(['Cancel', 'Continue']);
    click(button(menu, 'Continue'));
    expect(texts('.core-row-context-menu p')).toEqual(['4 items will move to the trash, including "Plans".', 'You can restore them from Settings → Recovery.']);
    expect(texts('.core-row-context-menu button')).toEqual(['Cancel', 'Delete all']);
    expect(props.actions.trash).not.toHaveBeenCalled();
    click(button(menu, 'Delete all'));
    expect(props.actions.trash).toHaveBeenCalledExactlyOnceWith(plans);
    expect(document.querySelector('.core-row-context-menu')).toBeNull();

    menu = openMenu('plans');
    click(button(menu, 'Delete'));
    click(button(menu, 'Cancel'));
    expect(document.querySelector('.core-row-context-menu')).toBeNull();
    expect(props.actions.trash).toHaveBeenCalledTimes(1);
  });

  it('asks once for anything else, naming an untitled note', () => {
    const props = renderTree({ objects });
    const menu = openMenu('u');
    click(button(menu, 'Delete'));
    expect(texts('.core-row-context-menu p')).toEqual(['Move "Untitled note" to the trash?', 'You can restore it from Settings → Recovery.']);
    click(button(menu, 'Delete'));
    expect(props.actions.trash).toHaveBeenCalledExactlyOnceWith(objects[4]);
  });

  it('creates inside a container, renames in place and closes on Escape', () => {
    const props = renderTree({ objects });
    let menu = openMenu('plans');
    click(button(menu, 'New inside…'));
    click(button(menu, 'Folder'));
    expect(props.actions.newInside).toHaveBeenCalledWith(plans, 'folder');

    menu = openMenu('plans');
    click(button(menu, 'Rename'));
    expect(row('plans').querySelector('input.core-object-row-rename')).not.toBeNull();
    expect(props.actions.rename).not.toHaveBeenCalled();

    openMenu('u');
    key(document.body, 'Escape');
    expect(document.querySelector('.core-row-context-menu')).toBeNull();
  });
});

describe('the move dialog', () => {
  // The note sits in Inbox; Gamma is inside Beta.
  const note = obj('n', 'note', 'Letter', 'inbox');
  const objects = [
    note,
    obj('inbox', 'folder', 'Inbox'),
    obj('gamma', 'folder', 'Gamma', 'beta'),
    obj('beta', 'folder', 'Beta'),
    obj('home', 'space', 'Home'),
    obj('alpha', 'project', 'Alpha'),
  ];

  function renderDialog(object: StoredObject, list: StoredObject[]) {
    const onPick = vi.fn();
    const onClose = vi.fn();
    root ??= createRoot(host);
    act(() => root!.render(<MoveDialog object={object} objects={list} rules={rules} onPick={onPick} onClose={onClose} />));
    const input = document.querySelector<HTMLInputElement>('.core-move-menu input[role=combobox]')!;
    return { onPick, onClose, input };
  }

  const active = () => document.querySelector('.core-move-option.is-active .core-move-option-title')?.textContent;

  it('groups the destinations under headings, Top level first, and walks them with wrapping arrows', () => {
    const { onPick, onClose, input } = renderDialog(note, objects);
    expect(document.activeElement).toBe(input);
    expect(input.placeholder).toBe('Find a destination');
    expect(texts('.core-move-results > li')).toEqual([
      'Top level',
      'Projects',
      'Alpha',
      'Folders',
      'Beta',
      'GammaBeta',
      'Other destinations',
      'Home',
    ]);
    expect(active()).toBe('Top level');
    key(input, 'ArrowUp');
    expect(active()).toBe('Home');
    key(input, 'ArrowDown');
    key(input, 'ArrowDown');
    expect(active()).toBe('Alpha');
    key(input, 'Enter');
    expect(onPick).toHaveBeenCalledExactlyOnceWith('alpha');
    key(input, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('filters by every word and says why the list is empty', () => {
    const { onPick, input } = renderDialog(note, objects);
    type(input, 'gam bet');
    expect(texts('.core-move-option-title')).toEqual(['Gamma']);
    key(input, 'Enter');
    expect(onPick).toHaveBeenCalledWith('gamma');
    type(input, 'zzz');
    expect(texts('.core-menu-empty')).toEqual(['No matches']);
    key(input, 'Enter');
    expect(onPick).toHaveBeenCalledTimes(1);

    act(() => root!.unmount());
    root = null;
    renderDialog(obj('lone', 'note', 'Lone'), [obj('lone', 'note', 'Lone')]);
    expect(texts('.core-menu-empty')).toEqual(['Nothing to move it into yet. Create a folder first.']);
  });
});

describe('the virtualised tree', () => {
  const many = Array.from({ length: 5000 }, (_, i) => obj(`n${String(i).padStart(4, '0')}`, 'note', `Note ${i}`));
  const ids = () => [...host.querySelectorAll<HTMLElement>('li.core-object-tree-row')].map((li) => li.dataset.objectId);

  it('renders only the rows in view, placed by index', () => {
    renderTree({ objects: many });
    expect(host.querySelector('h2.core-list-heading')!.textContent).toBe('All notes5000');
    const list = host.querySelector<HTMLElement>('ul.core-object-list')!;
    expect(list.style.height).toBe(`${5000 * ROW}px`);
    expect(ids().length).toBeGreaterThan(10);
    expect(ids().length).toBeLessThan(60);

    const box = host.querySelector<HTMLElement>('.core-sidebar-tree-scroll')!;
    box.scrollTop = 3000 * ROW;
    fire(box, 'scroll');
    expect(ids()).toContain('n3000');
    expect(ids()).not.toContain('n0000');
    expect(ids().length).toBeLessThan(60);
    expect(row('n3000').style.transform).toBe(`translateY(${3000 * ROW}px)`);
  });

  it('brings the open row into view once per selection, and again when it shows after a collapse', () => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(300);
    // The folder sorts first, its child below it, then the notes.
    const objects = [obj('box', 'folder', 'Box'), obj('c', 'note', 'C', 'box'), ...many];
    const open = new Set(['box']);
    const props = renderTree({ objects, expanded: open, openId: 'n2000' });
    const box = host.querySelector<HTMLElement>('.core-sidebar-tree-scroll')!;
    const scrollTo = (top: number) => {
      box.scrollTop = top;
      fire(box, 'scroll');
    };
    expect(box.scrollTop).toBe(2003 * ROW - 300);
    expect(row('n2000').querySelector('.core-object-row')!.classList.contains('is-selected')).toBe(true);

    // Scrolled away by hand, the row stays away while rows above it come and go.
    scrollTo(0);
    renderTree({ ...props, objects: [obj('top', 'folder', 'Top'), ...objects] });
    expect(box.scrollTop).toBe(0);

    renderTree({ ...props, openId: 'c' });
    expect(box.scrollTop).toBe(0);
    scrollTo(3000 * ROW);
    renderTree({ ...props, openId: 'c', expanded: none });
    expect(box.scrollTop).toBe(3000 * ROW);
    renderTree({ ...props, openId: 'c', expanded: open });
    expect(box.scrollTop).toBe(ROW);
  });
});
