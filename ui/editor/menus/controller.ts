// The slash and link menus of the open note: opened by what is typed,
// driven by the keys the editor offers first, and applying picks to the
// editor as structural edits. Plain state with listeners, so the menu can
// redraw on its own without the page drawing again on every key.

import type { EditorHandle } from '../surface/MarkdownEditor';
import { replaceStretch, type Edit } from '../surface/edits';
import { suggestLinkTargets } from '../links/wiki_links';
import {
  blockEdit,
  commandNames,
  coreEdit,
  filterCommands,
  formatEdit,
  linkEdit,
  offeredCommands,
  pluginSummary,
  type MenuCommand,
  type OfferContext,
} from './commands';
import { menuPlace, type MenuPlace } from './placement';
import { menuTrigger, type MenuMode } from './triggers';

export const CARET_RETRIES = 10;
const UNTITLED = 'Untitled note';

export interface LinkTarget {
  id: string;
  title: string;
  type: string;
  content: string;
  props: string;
  updated_at: number;
}

export interface MenuRow {
  key: string;
  label: string;
  detail: string;
  command?: MenuCommand;
  object?: LinkTarget;
}

export interface MenuState {
  open: boolean;
  mode: MenuMode;
  filter: string;
  from: number;
  to: number;
  rows: MenuRow[];
  active: number;
  place: MenuPlace | null;
}

type Translate = (text: string, values?: Record<string, string | number>) => string;

export interface MenuDeps {
  handle(): EditorHandle | null;
  // What the menu needs of the page and the plugins.
  objects(): readonly LinkTarget[];
  openId(): string | null;
  editVersion(): number;
  // The page's markdown, as the editor last reported it.
  pageText(): string;
  // Offer context without the code language (the menu reads it from the editor).
  offers(): Omit<OfferContext, 'codeLanguage'>;
  translate: Translate;
  pluginName(pluginId: string): string;
  // The caret line in body coordinates and the body's size, or null.
  measure(): { caret: Parameters<typeof menuPlace>[0]; body: { width: number; height: number } } | null;
  notice(text: string): void;
  error(error: unknown): void;
  reloadLists(): void;
  // Opens the image picker; the page calls `insertPicture` when a file is chosen.
  pickImage(at: number): void;
  nextFrame(run: () => void): void;
}

const CLOSED: MenuState = { open: false, mode: 'command', filter: '', from: 0, to: 0, rows: [], active: 0, place: null };

function execute(command: Record<string, unknown> | undefined, input?: unknown): Promise<unknown> {
  const run = command?.execute;
  if (typeof run !== 'function') {
    return Promise.reject(new Error('This command cannot run'));
  }
  return Promise.resolve().then(() => (input === undefined ? run() : run(input)));
}

export class MenuController {
  state: MenuState = CLOSED;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: MenuDeps) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): MenuState => this.state;

  private set(next: MenuState): void {
    this.state = next;
    for (const listener of this.listeners) {
      listener();
    }
  }

  close(): void {
    if (this.state.open) {
      this.set(CLOSED);
    }
  }

  // After every editor change. Only the caret's line is read; a line
  // without "/" or "[[" costs nothing more.
  check(text: string, caret: number): void {
    const line = text.slice(text.lastIndexOf('\n', caret - 1) + 1, caret);
    const slash = line.includes('/');
    if (!slash && !line.includes('[[')) {
      this.close();
      return;
    }
    let commands: MenuCommand[] | null = null;
    const offered = () => (commands ??= offeredCommands({ ...this.deps.offers(), codeLanguage: this.deps.handle()?.codeLanguage() ?? null }));
    const trigger = menuTrigger(text, caret, slash ? commandNames(offered()) : []);
    if (trigger === null) {
      this.close();
      return;
    }
    const rows = trigger.mode === 'link' ? this.linkRows(trigger.filter) : this.commandRows(offered(), trigger.filter);
    // Placed when it opens (measuring the caret lays the note out), then it stays while filtering.
    const was = this.state;
    const keep = was.open && was.place !== null && was.mode === trigger.mode && was.from === trigger.from;
    let place = keep ? was.place : null;
    if (!keep) {
      const measured = this.deps.measure();
      place = measured === null ? null : menuPlace(measured.caret, measured.body);
    }
    this.set({ open: true, ...trigger, rows, active: 0, place });
  }

  private commandRows(commands: readonly MenuCommand[], filter: string): MenuRow[] {
    return filterCommands(commands, filter).map((command) => ({
      key: `${command.pluginId}:${command.id}`,
      label: command.label,
      detail: command.descriptionLabel,
      command,
    }));
  }

  private linkRows(filter: string): MenuRow[] {
    return suggestLinkTargets(filter, this.deps.objects(), this.deps.openId()).map((object) => ({
      key: object.id,
      label: object.title.trim() === '' ? this.deps.translate(UNTITLED) : object.title,
      detail: object.type,
      object,
    }));
  }

  hover(index: number): void {
    if (this.state.open && index !== this.state.active && index >= 0 && index < this.state.rows.length) {
      this.set({ ...this.state, active: index });
    }
  }

  // A key the editor offers first; answers whether the menu took it.
  key(key: string): boolean {
    const { open, rows, active } = this.state;
    if (!open) {
      return false;
    }
    if (key === 'Escape') {
      this.close();
      return true;
    }
    if (rows.length === 0) {
      return false;
    }
    switch (key) {
      case 'ArrowDown':
        this.set({ ...this.state, active: (active + 1) % rows.length });
        return true;
      case 'ArrowUp':
        this.set({ ...this.state, active: (active - 1 + rows.length) % rows.length });
        return true;
      case 'Enter':
      case 'Tab':
        void this.pick(active);
        return true;
      default:
        return false;
    }
  }

  // Applies the row at `index` (the first when out of range).
  async pick(index: number): Promise<void> {
    const { rows, from, to } = this.state;
    const row = rows[index] ?? rows[0];
    const handle = this.deps.handle();
    this.close();
    if (row === undefined || handle === null) {
      return;
    }
    const text = handle.text();
    if (row.object !== undefined) {
      this.edit(handle, linkEdit(row.object, text, from, to));
      return;
    }
    const command = row.command!;
    const removed = replaceStretch(text, from, to, '', from);
    switch (command.kind) {
      case 'core': {
        const core = command.core!;
        if (core.image === true) {
          if (from !== to) {
            this.edit(handle, removed);
          }
          this.deps.pickImage(from);
          return;
        }
        this.edit(handle, coreEdit(core, text, from, to));
        return;
      }
      case 'code-format': {
        const result = formatEdit(command.action!, removed.text, from);
        if ('error' in result) {
          this.edit(handle, removed);
          this.deps.notice(result.error);
          return;
        }
        this.edit(handle, result);
        return;
      }
      case 'plugin-block':
        await this.insertBlock(handle, command, from, to);
        return;
      case 'plugin':
        await this.runPlugin(handle, command, removed, from !== to);
        return;
    }
  }

  private async insertBlock(handle: EditorHandle, command: MenuCommand, from: number, to: number): Promise<void> {
    const id = this.deps.openId();
    const version = this.deps.editVersion();
    try {
      const result = await execute(command.command);
      if (this.deps.openId() !== id || this.deps.editVersion() !== version || typeof result !== 'string') {
        return;
      }
      if (result.split('\n').some((line) => line.startsWith('```'))) {
        throw new Error(this.deps.translate('A block cannot contain a line starting with ```'));
      }
      const block = `\`\`\`${command.language}\n${result}\n\`\`\``;
      this.edit(handle, blockEdit(block, handle.text(), from, to));
    } catch (error) {
      this.deps.error(error);
    }
  }

  private async runPlugin(handle: EditorHandle, command: MenuCommand, removed: Edit, typed: boolean): Promise<void> {
    if (typed) {
      this.edit(handle, removed);
    }
    try {
      const result = await execute(command.command);
      this.deps.notice(`${this.deps.pluginName(command.pluginId)} · ${pluginSummary(command.label, result, this.deps.translate)}`);
      this.deps.reloadLists();
    } catch (error) {
      this.deps.error(error);
    }
  }

  // A picture chosen for the object that was open at the pick: inserted at
  // `at` (at most the text's end), the caret after it.
  insertPicture(line: string, at: number): void {
    const handle = this.deps.handle();
    if (handle === null) {
      return;
    }
    const text = handle.text();
    const where = Math.min(at, text.length);
    this.edit(handle, replaceStretch(text, where, where, line, where + line.length));
  }

  // A structural edit; the editor places the caret as it applies it. When
  // the page does not show the editor's text yet (a host redraw lagging), the
  // caret is placed again on the following frames once it does, unless the
  // text changed meanwhile (typing goes on from wherever the caret is).
  private edit(handle: EditorHandle, edit: Edit): void {
    handle.apply(edit);
    const shown = handle.text();
    if (shown === this.deps.pageText()) {
      return;
    }
    let tries = 0;
    const place = () => {
      tries += 1;
      if (handle.text() === this.deps.pageText()) {
        if (handle.text() === shown) {
          handle.placeCaret(edit);
        }
        return;
      }
      if (tries < CARET_RETRIES) {
        this.deps.nextFrame(place);
      }
    };
    this.deps.nextFrame(place);
  }
}
