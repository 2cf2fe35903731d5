// The editing engine behind MarkdownEditor: owns the region, the last known
// text, undo history and the key rules. It works on the DOM directly; React
// only mounts it and passes properties in.

import { footnoteDefinitions, footnoteReferences, insertFootnote } from '../footnotes';
import type { DomPoint } from './dom_model';
import { enterEdit, indentCodeLines, indentItem, lineAt, spaceShortcut, toggleTask, type BlockAt, type BlockKind, type Edit } from './edits';
import { GroupSizes } from './group_sizes';
import { blockBeside, isGroup, lastBlockElement, type Grouping } from './groups';
import { History } from './history';
import { Region, type LazySpan } from './region';
import { blocksInView, Settler } from './settle';
import type { RenderContext } from './render';
import { t } from '../../i18n';

const ZWSP = '\u200B';
const LINK_BEFORE_CARET = /\[[^[\]]+\]\((?:https?:\/\/|mailto:)[^\s()]+\)$/;
const WIKILINK_BEFORE_CARET = /\[\[[^\]|]+(?:\|[^\]]*)?\]\]$/;
const OPENERS: Readonly<Record<string, string>> = { '(': ')', '[': ']', '{': '}' };
const CLOSERS = new Set([')', ']', '}']);
// Keys that only move the caret or are held with others: they edit nothing.
const MOVING_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End', 'Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'Escape']);

export interface DecorateApi {
  // Replaces a code block's code, reports the change and tells whether it did.
  updateSource: (block: HTMLElement, text: string) => boolean;
  // Shows a rendered block's code: the caret goes to the end of its code.
  editCode: (block: HTMLElement) => void;
  // Sets a code block's language (its fence line) with an undo step;
  // tells whether it did.
  setLanguage: (block: HTMLElement, language: string) => boolean;
  // Shows or hides a block's code after its render became ready (or went):
  // a render that draws later than the pass calls this.
  markRender: (block: HTMLElement) => void;
  readOnly: boolean;
  // True for a pass asked for through `decorateNonce` (the workspace
  // changed): renders that show live data draw again. False after a rebuild.
  refresh: boolean;
  // After an edit: the code blocks it built and the ones gone since the last
  // pass, the only blocks the pass has to look at. Null for a pass over the
  // whole region.
  changed: CodeBlockChanges | null;
}

export interface CodeBlockChanges {
  built: readonly HTMLElement[];
  gone: readonly HTMLElement[];
}

export type Decorate = (region: HTMLElement, api: DecorateApi) => void;

// What a later paste handler gets: the clipboard and the editor's text and
// selection; it returns the edit to apply, HANDLED when it takes the paste
// over itself (a picture waiting to be stored), or null to fall back to
// plain text.
export interface PasteRequest {
  data: DataTransfer;
  text: string;
  from: number;
  to: number;
  block: BlockKind;
  // Where the block holding the selection ends in the text.
  blockEnd: number;
  selectAll: boolean;
}
export const HANDLED = 'handled';
// `imagePaste`: the edit pasted a picture; the first Ctrl+Z after it
// restores the text and caret from before the paste.
export type PasteResult = Edit & { imagePaste?: boolean };
export type PasteHook = (request: PasteRequest) => PasteResult | typeof HANDLED | null;

export interface EngineOptions {
  dashList: boolean;
  readOnly: boolean;
  displaySource: (src: string) => string;
  wikilinkTitle?: RenderContext['wikilinkTitle'];
  decorate?: Decorate;
  onChange?: (markdown: string, caret: number) => void;
  onPaste?: PasteHook;
  // Called after a change inside a code block (language detection hooks in here).
  onCodeChange?: (block: HTMLElement) => void;
  // How a long note's blocks are grouped; read once, when the engine starts.
  grouping?: Grouping;
}

// The opening fence of a code block's markdown.
const FENCE_OPEN = /^(?:`{3,}|~{3,})/;

export class EditorEngine {
  readonly region: Region;
  readonly history = new History();
  options: EngineOptions;
  // The last text the surface emitted or received.
  text = '';
  composing = false;
  selectAll = false;
  private escapeArmed = false;
  private pendingImagePaste: Edit | null = null;
  private readonly rememberedNotes = new Map<string, string>();
  // The code blocks the decorate passes saw, so far as they are still known
  // to be in the region.
  private codeBlocks: HTMLElement[] = [];

  private readonly settler: Settler;
  private readonly sizes: GroupSizes;

  constructor(root: HTMLElement, options: EngineOptions) {
    this.region = new Region(root, options.grouping ?? null);
    this.sizes = new GroupSizes(root, (change) => this.region.untracked(change));
    this.settler = new Settler(
      root,
      (change) => this.region.untracked(change),
      (blocks, budget) => {
        const { built, through } = this.region.build(blocks, this.context(), budget);
        this.decorateAfter(built);
        return through;
      },
    );
    this.options = options;
  }

  dispose(): void {
    this.settler.cancel();
    this.sizes.cancel();
    this.history.dispose();
    this.region.dispose();
  }

  private get root(): HTMLElement {
    return this.region.root;
  }

  private context(): RenderContext {
    return {
      doc: this.root.ownerDocument,
      dashList: this.options.dashList,
      displaySource: this.options.displaySource,
      wikilinkTitle: this.options.wikilinkTitle,
    };
  }

  // ---- selection ----------------------------------------------------------

  private selection(): Selection | null {
    return this.root.ownerDocument.getSelection();
  }

  private hasFocus(): boolean {
    const sel = this.selection();
    return sel !== null && sel.rangeCount > 0 && this.root.contains(sel.focusNode);
  }

  // The selection as offsets into the reported text, start ≤ end; null when
  // the selection lies outside the region.
  selectionOffsets(): { from: number; to: number; caret: number } | null {
    const sel = this.selection();
    if (sel === null || sel.rangeCount === 0 || !this.root.contains(sel.anchorNode) || !this.root.contains(sel.focusNode)) {
      return null;
    }
    const a = this.offsetOf({ node: sel.anchorNode!, offset: sel.anchorOffset });
    const f = this.offsetOf({ node: sel.focusNode!, offset: sel.focusOffset });
    return { from: Math.min(a, f), to: Math.max(a, f), caret: f };
  }

  private offsetOf(point: DomPoint): number {
    return this.region.snapshot(point).caret;
  }

  caretOffset(): number {
    return this.selectionOffsets()?.caret ?? this.text.length;
  }

  setCaret(offset: number, end = offset): void {
    const sel = this.selection();
    if (sel === null) {
      return;
    }
    // Through the selection itself: a fresh Range costs a tree-order
    // comparison against the document start, slow in a long note.
    const a = this.region.rawOffsetToPoint(offset);
    if (end === offset) {
      const at = this.caretHolder(a);
      sel.collapse(at.node, at.offset);
      return;
    }
    const b = this.region.rawOffsetToPoint(end);
    sel.setBaseAndExtent(a.node, a.offset, b.node, b.offset);
  }

  // A caret right after a non-editable element (a task box) goes into text:
  // WebKit moves a caret between elements there back to the end of the line
  // above, so typing would land in the previous item. An empty item gets a
  // zero-width space to hold it.
  private caretHolder(point: DomPoint): DomPoint {
    const { node, offset } = point;
    if (node.nodeType !== 1 || offset === 0) {
      return point;
    }
    const before = node.childNodes[offset - 1];
    if (before === undefined || before.nodeType !== 1 || (before as HTMLElement).getAttribute('contenteditable') !== 'false') {
      return point;
    }
    const next = node.childNodes[offset] ?? null;
    if (next !== null && next.nodeType === 3) {
      return { node: next, offset: 0 };
    }
    const holder = this.root.ownerDocument.createTextNode(ZWSP);
    node.insertBefore(holder, next);
    return { node: holder, offset: 1 };
  }

  // The kind and markdown range of the top-level block holding `node`.
  blockAt(node: Node | null): (BlockAt & { element: Node }) | null {
    const top = this.region.topBlock(node);
    if (top === null) {
      return null;
    }
    const from = this.region.blockStart(top);
    return { kind: kindOf(top, node), from, to: from + this.region.blockText(top).length, element: top };
  }

  private focusBlock(): (BlockAt & { element: Node }) | null {
    const sel = this.selection();
    return sel === null || sel.rangeCount === 0 ? null : this.blockAt(sel.focusNode);
  }

  // ---- showing a text -------------------------------------------------------

  // Shows `value` when it differs from the last known text (or the region is
  // empty, or `full`); keeps the caret's offset when the region had focus.
  receive(value: string, full = false): void {
    if (!full && value === this.text && this.root.firstChild !== null) {
      return;
    }
    const focused = this.hasFocus();
    const caret = focused ? this.caretOffset() : 0;
    this.text = value;
    // A whole new text is shown from the top a slice at a time; with the
    // caret in the region every block must be shown at once.
    const settle = !focused && (full || this.root.firstChild === null);
    // Blocks still waiting are built first unless all of them go.
    if (settle) {
      this.settler.cancel();
    } else {
      this.settler.finish();
    }
    const built = this.region.apply(value, this.context(), full, settle ? this.fromTheTop() : null);
    if (settle) {
      this.settler.start(this.waitingAmong(built));
    }
    if (focused) {
      this.setCaret(Math.min(caret, value.length));
    }
    this.decorate();
  }

  // A new text shown from the top builds the blocks that fill the view at
  // once; a paste builds as many of the first and of the last blocks it
  // brings (where it starts, and the caret after it). The others are built
  // a slice at a time.
  private fromTheTop(): LazySpan {
    return { head: blocksInView(this.root), tail: 0 };
  }

  private pastedSpan(): LazySpan {
    const count = blocksInView(this.root);
    return { head: count, tail: count };
  }

  // Shows every block of a long note that is still waiting to be shown.
  showAll(): void {
    this.settler.finish();
  }

  private waitingAmong(built: readonly HTMLElement[]): HTMLElement[] {
    return built.filter((element) => this.region.isWaiting(element));
  }

  // A pass over every code block of the region.
  decorate(refresh = false): void {
    this.options.decorate?.(this.root, this.decorateApi(refresh, null));
    this.markRenders();
    this.sizes.schedule();
  }

  private decorateApi(refresh: boolean, changed: CodeBlockChanges | null): DecorateApi {
    return {
      readOnly: this.options.readOnly,
      refresh,
      changed,
      updateSource: (block, code) => this.updateSource(block, code),
      editCode: (block) => this.editCode(block),
      setLanguage: (block, language) => this.setLanguage(block, language),
      markRender: (block) => markRender(block),
    };
  }

  markRenders(): void {
    this.codeBlocks = Array.from(this.root.querySelectorAll<HTMLElement>(':scope > pre.core-code-block, :scope > .core-editor-group > pre.core-code-block'));
    for (const pre of this.codeBlocks) {
      markRender(pre);
    }
  }

  // After a rebuild: a pass over the code blocks it built and the ones gone
  // since the last pass (their renders and colours must go), when there are
  // any. Blocks the browser's own editing removed count as gone too.
  private decorateAfter(built: HTMLElement[]): void {
    this.sizes.schedule(built);
    const added = built.filter((b) => b.tagName === 'PRE' && !this.region.isWaiting(b));
    const gone = this.codeBlocks.filter((pre) => !pre.isConnected);
    if (added.length === 0 && gone.length === 0) {
      return;
    }
    if (gone.length > 0) {
      this.codeBlocks = this.codeBlocks.filter((pre) => pre.isConnected);
    }
    this.codeBlocks.push(...added);
    this.options.decorate?.(this.root, this.decorateApi(false, { built: added, gone }));
    for (const pre of added) {
      markRender(pre);
    }
  }

  // The caret to the end of a code block's code, which shows it while the
  // caret stays in the block.
  editCode(block: HTMLElement): void {
    const pre = this.region.topBlock(block) as HTMLElement | null;
    if (pre === null || pre.tagName !== 'PRE') {
      return;
    }
    const end = this.region.blockStart(pre) + this.region.blockText(pre).length - 4;
    // The code shows first: a caret put into hidden code lands in the next
    // block that shows.
    pre.classList.add('is-editing');
    this.root.focus({ preventScroll: true });
    this.setCaret(end);
  }

  private updateSource(block: HTMLElement, code: string): boolean {
    const top = this.region.topBlock(block);
    if (top === null || (top as HTMLElement).tagName !== 'PRE') {
      return false;
    }
    const from = this.region.blockStart(top);
    const md = this.region.blockText(top);
    const codeStart = md.indexOf('\n') + 1;
    const raw = this.region.rawMarkdown();
    const next = raw.slice(0, from + codeStart) + code.replaceAll(ZWSP, '') + raw.slice(from + md.length - 4);
    this.apply({ text: next, caret: from + codeStart + code.length }, true);
    return true;
  }

  private setLanguage(block: HTMLElement, language: string): boolean {
    const top = this.region.topBlock(block);
    if (top === null || (top as HTMLElement).tagName !== 'PRE') {
      return false;
    }
    const from = this.region.blockStart(top);
    const md = this.region.blockText(top);
    const fence = FENCE_OPEN.exec(md)?.[0] ?? '```';
    const lineEnd = md.indexOf('\n');
    const raw = this.region.rawMarkdown();
    const next = raw.slice(0, from) + fence + language + raw.slice(from + lineEnd);
    if (next === raw) {
      return false;
    }
    const focused = this.hasFocus();
    const caret = focused ? this.caretOffset() : 0;
    const shift = next.length - raw.length;
    this.history.structural(this.text);
    this.pendingImagePaste = null;
    const built = this.region.apply(next, this.context());
    if (focused) {
      this.setCaret(caret > from ? caret + shift : caret);
    }
    this.emit();
    this.decorateAfter(built);
    return true;
  }

  // ---- emitting ---------------------------------------------------------------

  private emit(): void {
    const sel = this.selection();
    const point = sel !== null && sel.rangeCount > 0 && this.root.contains(sel.focusNode) ? { node: sel.focusNode!, offset: sel.focusOffset } : null;
    const snap = this.region.snapshot(point);
    this.text = snap.text;
    this.options.onChange?.(snap.text, snap.caret);
  }

  // Applies an edit made on the text: renders it, places the caret, reports.
  // A structural edit closes the typing burst and records an undo step.
  // `pasted`: the blocks it brings are built as a paste's are.
  apply(edit: Edit, structural: boolean, pasted = false): void {
    if (structural) {
      this.history.structural(this.text);
    } else {
      this.history.typed(this.text);
    }
    this.pendingImagePaste = null;
    const built = this.region.apply(edit.text, this.context(), false, pasted ? this.pastedSpan() : null, edit.replaced ?? null);
    if (pasted) {
      // Placeholders leave the layout before anything measures it: placing
      // the caret lays the region out.
      this.settler.start(this.waitingAmong(built));
    }
    this.placeCaret(edit);
    this.emit();
    this.decorateAfter(built);
  }

  // Puts the caret at the edit's caret offset; zero-width spaces in the
  // edit's text before it count nothing in the region.
  placeCaret(edit: Edit): void {
    this.setCaret(edit.caret - zwspBefore(edit));
  }

  // ---- input ------------------------------------------------------------------

  // After the engine changed the DOM (typing, deleting, composition end).
  input(data: string | null = null): void {
    if (this.composing) {
      return;
    }
    this.wrapBareText();
    const before = this.text;
    const sel = this.selection();
    const top = sel !== null && sel.rangeCount > 0 ? this.region.topBlock(sel.focusNode) : null;
    this.emitTyped(before);
    const isCode = top !== null && (top as HTMLElement).tagName === 'PRE';
    if (isCode) {
      this.options.onCodeChange?.(top as HTMLElement);
    }
    if (data === ')' && top !== null && !isCode) {
      const caret = this.caretOffset();
      if (LINK_BEFORE_CARET.test(this.text.slice(lineAt(this.text, caret).start, caret))) {
        this.redraw(top, caret);
      }
    }
  }

  private emitTyped(before: string): void {
    const sel = this.selection();
    const point = sel !== null && sel.rangeCount > 0 && this.root.contains(sel.focusNode) ? { node: sel.focusNode!, offset: sel.focusOffset } : null;
    let snap = this.region.snapshot(point);
    if (snap.text === before) {
      return;
    }
    // Footnote lines only move when a changed block holds a reference.
    const touched = this.region.takeTouched();
    const footnotes = touched === null || touched.some((md) => md.includes('[^'));
    const housekept = footnotes ? this.footnoteHousekeeping(before, snap.text, snap.caret) : null;
    let built: HTMLElement[] = [];
    if (housekept !== null) {
      built = this.region.apply(housekept.text, this.context());
      this.setCaret(housekept.caret);
      snap = housekept;
    }
    this.history.typed(before);
    this.pendingImagePaste = null;
    this.text = snap.text;
    this.options.onChange?.(snap.text, snap.caret);
    if (housekept !== null) {
      this.decorateAfter(built);
    }
  }

  // Builds one block again from its markdown (a completed link is drawn).
  private redraw(block: Node, caret: number): void {
    this.region.invalidate(block);
    const built = this.region.apply(this.text, this.context());
    this.setCaret(caret);
    this.decorateAfter(built);
  }

  // Bare text or inline nodes directly in the region go into a paragraph.
  private wrapBareText(): void {
    // Only a change to the list of top-level nodes can leave bare text
    // there, and only a changed task list can hold a stray paragraph.
    const pending = this.region.pendingChanges();
    const doc = this.root.ownerDocument;
    const sel = this.selection();
    for (let n: Node | null = pending.regrouped ? this.root.firstChild : null; n !== null; n = n.nextSibling ?? this.nextGroupStart(n)) {
      if (isGroup(n, this.root)) {
        if (n.firstChild === null) {
          continue;
        }
        n = n.firstChild;
      }
      const bare = n.nodeType === 3 || (n.nodeType === 1 && isInlineTag((n as HTMLElement).tagName));
      if (!bare) {
        continue;
      }
      const caretInside = sel !== null && sel.rangeCount > 0 && (sel.focusNode === n || n.contains(sel.focusNode));
      const offset = sel?.focusOffset ?? 0;
      const focus = sel?.focusNode ?? null;
      const p = doc.createElement('p');
      n.parentNode!.insertBefore(p, n);
      p.appendChild(n);
      if (caretInside && focus !== null && sel !== null) {
        sel.collapse(focus, offset);
      }
      n = p;
    }
    // A paragraph the engine put inside a task list becomes an unticked item.
    const stray = 'ul.core-md-task-list > p, ul.core-md-task-list > div';
    const scopes = pending.regrouped ? [this.root] : Array.from(pending.tops).filter((n): n is Element => n.nodeType === 1);
    for (const p of scopes.flatMap((scope) => Array.from(scope.querySelectorAll(stray)))) {
      const li = doc.createElement('li');
      li.setAttribute('data-task', '');
      li.setAttribute('data-checked', 'false');
      li.setAttribute('data-indent', '0');
      const box = doc.createElement('span');
      box.className = 'core-md-task-box';
      box.setAttribute('contenteditable', 'false');
      li.appendChild(box);
      while (p.firstChild !== null) {
        li.appendChild(p.firstChild);
      }
      p.replaceWith(li);
    }
  }

  // The node after the group holding `n`, when `n` is a group's last child.
  private nextGroupStart(n: Node): Node | null {
    return isGroup(n.parentNode, this.root) ? n.parentNode!.nextSibling : null;
  }

  // A removed last reference takes its definition line out (remembered); a
  // reference coming back brings the remembered line back at the end.
  private footnoteHousekeeping(before: string, after: string, caret: number): Edit | null {
    if (before.indexOf('[^') < 0 && after.indexOf('[^') < 0) {
      return null;
    }
    const was = new Set(footnoteReferences(before).map((r) => r.label));
    const now = new Set(footnoteReferences(after).map((r) => r.label));
    const defs = footnoteDefinitions(after);
    let text = after;
    let at = caret;
    for (const def of [...defs].reverse()) {
      if (was.has(def.label) && !now.has(def.label)) {
        this.rememberedNotes.set(def.label, text.slice(def.from, def.to));
        const cutFrom = def.from > 0 ? def.from - 1 : def.from;
        const cutTo = def.from > 0 ? def.to : Math.min(text.length, def.to + 1);
        text = text.slice(0, cutFrom) + text.slice(cutTo);
        if (at > cutFrom) {
          at = Math.max(cutFrom, at - (cutTo - cutFrom));
        }
      }
    }
    const defined = new Set(defs.map((d) => d.label));
    for (const label of now) {
      const line = this.rememberedNotes.get(label);
      if (line !== undefined && !was.has(label) && !defined.has(label)) {
        text = text.replace(/\s+$/, '') + '\n\n' + line;
        this.rememberedNotes.delete(label);
      }
    }
    return text === after ? null : { text, caret: Math.min(at, text.length) };
  }

  // ---- keys -------------------------------------------------------------------

  // Returns true when the key was handled (the caller prevents the default).
  keyDown(e: KeyboardEvent): boolean {
    this.settler.finish();
    if (!MOVING_KEYS.has(e.key)) {
      const sel = this.selection();
      this.sizes.letGo([sel?.anchorNode ?? null, sel?.focusNode ?? null]);
    }
    if (this.options.readOnly || e.isComposing || this.composing) {
      return false;
    }
    const ctrl = e.ctrlKey || e.metaKey;
    const key = e.key;

    if (this.selectAll) {
      const handled = this.selectAllKey(e, ctrl);
      if (handled !== null) {
        return handled;
      }
    }
    if (key === 'Escape') {
      this.escapeArmed = true;
      return false;
    }
    const escaped = this.escapeArmed;
    this.escapeArmed = false;

    if (ctrl && !e.altKey && (key === 'z' || key === 'Z')) {
      return e.shiftKey ? this.redo() : this.undo();
    }
    if (ctrl && !e.altKey && (key === 'y' || key === 'Y')) {
      return this.redo();
    }
    if (ctrl && !e.altKey && (key === 'a' || key === 'A')) {
      this.selectAll = true;
      return false;
    }
    if (ctrl && e.altKey && (key === 'f' || key === 'F')) {
      this.insertFootnote();
      return true;
    }
    // A plain character needs no offsets (they cost a pass over the note):
    // only a caret at the end of a link moves.
    if (!ctrl && !e.altKey && key.length === 1 && key !== ' ' && OPENERS[key] === undefined && !CLOSERS.has(key)) {
      this.leaveLinkEnd();
      return false;
    }
    const sel = this.selectionOffsets();
    const block = this.focusBlock();
    if (sel === null || block === null) {
      return false;
    }
    switch (key) {
      case 'Enter':
        return this.enter(sel, block, e.shiftKey);
      case 'Tab':
        return escaped ? false : this.tab(sel, block, e.shiftKey);
      case ' ':
        if (sel.from === sel.to && !ctrl) {
          const edit = spaceShortcut(this.text, sel.from, block, this.options.dashList);
          if (edit !== null) {
            this.apply(edit, true);
            return true;
          }
          // A space typed at the end of a link belongs after it, as any other character does.
          this.leaveLinkEnd();
        }
        return false;
      case 'Backspace':
        return sel.from === sel.to && this.backspace(sel.from, block);
      case 'End':
        return ctrl && this.leaveLastBlock(block, 'ctrl-end');
      case 'ArrowDown':
        return this.leaveLastBlock(block, 'arrow-down');
      default:
        break;
    }
    if (!ctrl && !e.altKey && sel.from === sel.to) {
      const close = OPENERS[key];
      if (close !== undefined) {
        this.apply({ text: splice(this.text, sel.from, sel.from, key + close), caret: sel.from + 1 }, false);
        return true;
      }
      if (CLOSERS.has(key) && this.text[sel.from] === key) {
        return this.stepOver(sel.from, block);
      }
      if (key.length === 1) {
        this.leaveLinkEnd();
      }
    }
    return false;
  }

  // A caret at the end of a link or wiki link goes just after it, so the
  // character about to be typed does not join the link.
  private leaveLinkEnd(): void {
    const sel = this.selection();
    if (sel === null || sel.rangeCount === 0 || !sel.isCollapsed || sel.focusNode === null || !this.root.contains(sel.focusNode)) {
      return;
    }
    const link = linkEndingAt(sel.focusNode, sel.focusOffset);
    if (link === null) {
      return;
    }
    const next = link.nextSibling;
    if (next !== null && next.nodeType === 3) {
      sel.collapse(next, 0);
      return;
    }
    const holder = this.root.ownerDocument.createTextNode(ZWSP);
    link.parentNode!.insertBefore(holder, next);
    sel.collapse(holder, 1);
  }

  // ArrowUp / ArrowDown released with the caret just before a picture: the
  // caret goes after it.
  keyUp(e: KeyboardEvent): void {
    if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') {
      return;
    }
    const sel = this.selection();
    if (sel === null || sel.rangeCount === 0 || !sel.isCollapsed || !this.root.contains(sel.focusNode)) {
      return;
    }
    const img = nodeAfter(sel.focusNode!, sel.focusOffset);
    if (img !== null && img.nodeType === 1 && (img as HTMLElement).tagName === 'IMG' && img.parentNode !== null) {
      sel.collapse(img.parentNode, indexOf(img) + 1);
    }
  }

  private selectAllKey(e: KeyboardEvent, ctrl: boolean): boolean | null {
    const key = e.key;
    if (ctrl && (key === 'c' || key === 'C')) {
      return null;
    }
    if (ctrl && (key === 'a' || key === 'A')) {
      return null;
    }
    if (['Shift', 'Control', 'Alt', 'Meta'].includes(key)) {
      return null;
    }
    this.selectAll = false;
    if (ctrl && (key === 'x' || key === 'X')) {
      void this.root.ownerDocument.defaultView?.navigator.clipboard?.writeText(this.text).catch(() => undefined);
      this.apply({ text: '', caret: 0 }, true);
      return true;
    }
    if (key === 'Backspace' || key === 'Delete') {
      this.apply({ text: '', caret: 0 }, true);
      return true;
    }
    if (!ctrl && !e.altKey && key.length === 1) {
      this.apply({ text: key, caret: 1 }, true);
      return true;
    }
    return null;
  }

  private enter(sel: { from: number; to: number }, block: BlockAt, shift: boolean): boolean {
    let text = this.text;
    if (sel.to > sel.from) {
      text = splice(text, sel.from, sel.to, '');
    }
    const at = { ...block, to: block.to - Math.max(0, Math.min(sel.to, block.to) - sel.from) };
    const edit =
      shift && (block.kind === 'paragraph' || block.kind === 'heading' || block.kind === 'footnote')
        ? { text: splice(text, sel.from, sel.from, '\n'), caret: sel.from + 1 }
        : enterEdit(text, sel.from, at);
    this.apply(edit, true);
    return true;
  }

  private tab(sel: { from: number; to: number }, block: BlockAt & { element: Node }, shift: boolean): boolean {
    switch (block.kind) {
      case 'table':
        return this.tableTab(block.element as HTMLElement, shift);
      case 'bullet':
      case 'task': {
        const edit = indentItem(this.text, sel.from, block, shift);
        if (edit !== null) {
          this.apply(edit, true);
        }
        return true;
      }
      case 'code': {
        if (sel.from === sel.to) {
          if (!shift) {
            this.apply({ text: splice(this.text, sel.from, sel.from, '  '), caret: sel.from + 2 }, false);
          }
          return true;
        }
        const out = indentCodeLines(this.text, sel.from, sel.to, shift);
        this.apply({ text: out.text, caret: out.to }, true);
        this.setCaret(out.from, out.to);
        return true;
      }
      default:
        if (!shift) {
          this.apply({ text: splice(this.text, sel.from, sel.to, '\t'), caret: sel.from + 1 }, false);
        }
        return true;
    }
  }

  private tableTab(table: HTMLElement, back: boolean): boolean {
    const sel = this.selection();
    const cell = (sel?.focusNode instanceof Node ? closest(sel.focusNode, 'td, th') : null) as HTMLElement | null;
    if (cell === null) {
      return true;
    }
    const cells = Array.from(table.querySelectorAll('th, td')) as HTMLElement[];
    const index = cells.indexOf(cell);
    if (back) {
      if (index > 0) {
        selectContents(cells[index - 1]);
      }
      return true;
    }
    if (index < cells.length - 1) {
      selectContents(cells[index + 1]);
      return true;
    }
    // The last cell: a new row below, caret in its first cell.
    const from = this.region.blockStart(table);
    const md = this.region.blockText(table);
    const columns = table.querySelector('tr')?.children.length ?? 1;
    // The first cell holds a zero-width space (not written back) until
    // something is typed: a row of empty cells alone reads as a separator
    // line and would start a new table when the text is drawn.
    const row = '| ' + ZWSP + ' |' + '  |'.repeat(Math.max(0, columns - 1));
    const text = splice(this.text, from + md.length, from + md.length, '\n' + row);
    this.apply({ text, caret: from + md.length + 4 }, true);
    return true;
  }

  private backspace(caret: number, block: BlockAt & { element: Node }): boolean {
    const el = block.element as HTMLElement;
    if (block.kind === 'code') {
      const codeStart = this.text.indexOf('\n', block.from) + 1;
      if (caret !== codeStart) {
        return false;
      }
      if (block.to - 4 <= codeStart) {
        this.apply({ text: splice(this.text, block.from, block.to, ''), caret: block.from }, true);
      }
      return true;
    }
    const prev = blockBeside(this.root, el, false) as HTMLElement | null;
    if (caret === block.from + leadingMarker(this.text, block) && prev !== null && prev.tagName === 'PRE') {
      const codeEnd = block.from - 1 - 4;
      if (this.text.slice(block.from, block.to).replaceAll(ZWSP, '').trim() === '' || block.to === block.from) {
        this.apply({ text: splice(this.text, block.from - 1, block.to, ''), caret: codeEnd }, true);
      } else {
        this.setCaret(codeEnd);
      }
      return true;
    }
    return false;
  }

  // Ctrl+End in a last block that text cannot follow, or ArrowDown on the
  // last line of a final code block: an empty paragraph after it.
  private leaveLastBlock(block: BlockAt & { element: Node }, how: 'ctrl-end' | 'arrow-down'): boolean {
    const el = block.element as HTMLElement;
    if (blockBeside(this.root, el, true) !== null) {
      return false;
    }
    if (how === 'arrow-down') {
      if (el.tagName !== 'PRE') {
        return false;
      }
      const caret = this.caretOffset();
      if (this.text.indexOf('\n', caret) < block.to - 4 && this.text.indexOf('\n', caret) >= 0) {
        return false;
      }
    } else if (!isClosedBlock(el)) {
      return false;
    }
    this.apply({ text: this.text + '\n', caret: this.text.length + 1 }, true);
    return true;
  }

  private stepOver(caret: number, block: BlockAt & { element: Node }): boolean {
    this.setCaret(caret + 1);
    const lineStart = lineAt(this.text, caret).start;
    const before = this.text.slice(lineStart, caret + 1);
    if (block.kind !== 'code' && (LINK_BEFORE_CARET.test(before) || WIKILINK_BEFORE_CARET.test(before))) {
      this.redraw(block.element, caret + 1);
    }
    return true;
  }

  insertFootnote(): void {
    const sel = this.selectionOffsets();
    const edit = insertFootnote(this.text, sel?.to ?? this.text.length);
    this.apply(edit, true);
    const sel2 = this.selection();
    const node = sel2?.focusNode ?? null;
    const element = node === null ? null : node.nodeType === 1 ? (node as Element) : node.parentElement;
    element?.scrollIntoView?.({ block: 'nearest' });
  }

  undo(): boolean {
    if (this.pendingImagePaste !== null) {
      const restore = this.pendingImagePaste;
      this.pendingImagePaste = null;
      this.history.closeBurst();
      this.show(restore.text, restore.caret);
      return true;
    }
    const text = this.history.undo(this.text);
    if (text !== null) {
      this.show(text, Math.min(this.caretOffset(), text.length));
    }
    return true;
  }

  redo(): boolean {
    const text = this.history.redo(this.text);
    if (text !== null) {
      this.show(text, Math.min(this.caretOffset(), text.length));
    }
    return true;
  }

  // Shows a text from history and reports it (no new undo step).
  private show(text: string, caret: number): void {
    const built = this.region.apply(text, this.context());
    this.setCaret(caret);
    this.emit();
    this.decorateAfter(built);
  }

  // Records what to restore on the first Ctrl+Z after an image paste.
  notePendingImagePaste(edit: Edit): void {
    this.pendingImagePaste = edit;
  }

  // ---- paste --------------------------------------------------------------

  paste(data: DataTransfer): void {
    this.settler.finish();
    const sel = this.selectionOffsets();
    if (sel === null || this.options.readOnly) {
      return;
    }
    const whole = this.selectAll;
    this.selectAll = false;
    const from = whole ? 0 : sel.from;
    const to = whole ? this.text.length : sel.to;
    const block = this.focusBlock();
    const hooked = this.options.onPaste?.({ data, text: this.text, from, to, block: block?.kind ?? 'other', blockEnd: block?.to ?? to, selectAll: whole });
    if (hooked === HANDLED) {
      return;
    }
    if (hooked !== undefined && hooked !== null) {
      const before = { text: this.text, caret: sel.caret };
      this.apply({ text: hooked.text, caret: hooked.caret }, true, true);
      if (hooked.imagePaste === true) {
        this.pendingImagePaste = before;
      }
      return;
    }
    let plain = data.getData('text/plain').replace(/\r\n?/g, '\n');
    if (plain === '') {
      return;
    }
    if (block?.kind === 'table') {
      // One line in a table cell, or the row would break.
      plain = plain.replace(/\s*\n\s*/g, ' ');
    }
    this.apply({ text: splice(this.text, from, to, plain), caret: from + plain.length }, true, true);
  }

  // ---- clicks -----------------------------------------------------------------

  toggleTaskAt(item: HTMLElement): void {
    if (this.options.readOnly) {
      return;
    }
    const list = item.parentElement;
    if (list === null) {
      return;
    }
    const from = this.region.blockStart(list);
    const md = this.region.blockText(list);
    const index = Array.from(list.children).indexOf(item);
    let lineStart = from;
    for (let i = 0; i < index; i++) {
      lineStart = md.indexOf('\n', lineStart - from) + from + 1;
    }
    const edit = toggleTask(this.text, lineStart);
    if (edit !== null) {
      this.apply({ text: edit.text, caret: this.caretOffset() }, true);
    }
  }

  // A click below the last block.
  clickBelow(): void {
    const last = lastBlockElement(this.root);
    if (last !== null && isClosedBlock(last) && !this.options.readOnly) {
      this.apply({ text: this.text + '\n', caret: this.text.length + 1 }, true);
      return;
    }
    this.setCaret(this.region.rawMarkdown().length);
  }
}

// A code block with a ready render hides its code (style sheet) and its
// language button offers editing.
function markRender(pre: HTMLElement): void {
  const ready = pre.querySelector(':scope > .core-code-render.nq-ready') !== null;
  if (pre.classList.contains('is-rendered') !== ready) {
    pre.classList.toggle('is-rendered', ready);
  }
  const button = pre.querySelector(':scope > .core-code-toolbar > .core-code-lang');
  if (button !== null) {
    const language = pre.getAttribute('data-lang') || 'text';
    const label = ready ? t('{language} · edit', { language }) : language;
    if (button.textContent !== label) {
      button.textContent = label;
    }
  }
}

// The link or wiki link that the point (node, offset) is the very end of.
function linkEndingAt(node: Node, offset: number): HTMLElement | null {
  let n: Node = node;
  if (n.nodeType === 3) {
    if (offset < (n as Text).data.length) {
      return null;
    }
  } else {
    // A point between nodes: at the end of the link just before it.
    const before = offset > 0 ? n.childNodes[offset - 1] : null;
    if (before === null || before === undefined || before.nodeType !== 1) {
      return n.nodeType === 1 && offset === n.childNodes.length ? endOfLink(n) : null;
    }
    return (before as HTMLElement).matches('.core-md-link, .core-md-wikilink') ? (before as HTMLElement) : null;
  }
  return endOfLink(n);
}

// The link holding `start`, when nothing with text follows `start` in it.
function endOfLink(start: Node): HTMLElement | null {
  const el = start.nodeType === 1 ? (start as Element) : start.parentElement;
  const link = el?.closest<HTMLElement>('.core-md-link, .core-md-wikilink') ?? null;
  if (link === null) {
    return null;
  }
  for (let n: Node | null = start; n !== null && n !== link; n = n.parentNode) {
    for (let next = n.nextSibling; next !== null; next = next.nextSibling) {
      if ((next.textContent ?? '').replaceAll(ZWSP, '') !== '') {
        return null;
      }
    }
  }
  return link;
}

// The node that starts right after the point (node, offset), skipping the
// end of a text node.
function nodeAfter(node: Node, offset: number): Node | null {
  if (node.nodeType === 3) {
    const rest = (node as Text).data.slice(offset).replaceAll(ZWSP, '');
    return rest === '' ? node.nextSibling : null;
  }
  return node.childNodes[offset] ?? null;
}

function indexOf(node: Node): number {
  return Array.prototype.indexOf.call(node.parentNode!.childNodes, node);
}

function splice(text: string, from: number, to: number, insert: string): string {
  return text.slice(0, from) + insert + text.slice(to);
}

function countZwsp(text: string, end: number, start = 0): number {
  let n = 0;
  for (let i = text.indexOf(ZWSP, start); i >= 0 && i < end; i = text.indexOf(ZWSP, i + 1)) {
    n += 1;
  }
  return n;
}

// The zero-width spaces before the edit's caret, counted in the pieces the
// edit was made of when it names them.
function zwspBefore(edit: Edit): number {
  const r = edit.replaced;
  if (r === undefined) {
    return countZwsp(edit.text, edit.caret);
  }
  const end = r.from + r.inserted.length;
  const shift = end - r.to;
  let n = countZwsp(r.base, Math.min(edit.caret, r.from));
  if (edit.caret > r.from) {
    n += countZwsp(r.inserted, Math.min(edit.caret, end) - r.from);
  }
  if (edit.caret > end) {
    n += countZwsp(r.base, edit.caret - shift, r.to);
  }
  return n;
}

function isInlineTag(tag: string): boolean {
  return ['SPAN', 'BR', 'B', 'I', 'STRONG', 'EM', 'U', 'S', 'A', 'CODE', 'MARK', 'FONT', 'IMG'].includes(tag);
}

// Blocks that typing cannot continue after: a paragraph is added instead.
export function isClosedBlock(el: HTMLElement): boolean {
  return (
    el.tagName === 'PRE' ||
    el.tagName === 'HR' ||
    el.tagName === 'TABLE' ||
    el.classList.contains('core-md-block') ||
    el.classList.contains('core-md-picture')
  );
}

function closest(node: Node, selector: string): Element | null {
  const el = node.nodeType === 1 ? (node as Element) : node.parentElement;
  return el?.closest(selector) ?? null;
}

function selectContents(el: HTMLElement): void {
  const sel = el.ownerDocument.getSelection();
  if (sel === null) {
    return;
  }
  const range = el.ownerDocument.createRange();
  range.selectNodeContents(el);
  sel.removeAllRanges();
  sel.addRange(range);
}

function leadingMarker(text: string, block: BlockAt): number {
  const line = text.slice(block.from, block.to);
  if (block.kind === 'heading') {
    return /^#{1,3} /.exec(line)?.[0].length ?? 0;
  }
  if (block.kind === 'quote') {
    return /^> ?/.exec(line)?.[0].length ?? 0;
  }
  if (block.kind === 'bullet' || block.kind === 'task' || block.kind === 'numbered') {
    return /^\t*(?:- \[[ xX]\] |- |\d+\. )/.exec(line)?.[0].length ?? 0;
  }
  return 0;
}

export function kindOf(top: Node, inner: Node | null): BlockKind {
  if (top.nodeType !== 1) {
    return 'other';
  }
  const el = top as HTMLElement;
  switch (el.tagName) {
    case 'P':
      return el.classList.contains('core-md-picture') ? 'picture' : el.classList.contains('core-md-fndef') ? 'footnote' : 'paragraph';
    case 'DIV':
      return el.classList.contains('core-md-block') ? 'special' : 'paragraph';
    case 'H1':
    case 'H2':
    case 'H3':
      return 'heading';
    case 'PRE':
      return 'code';
    case 'BLOCKQUOTE':
      return 'quote';
    case 'HR':
      return 'divider';
    case 'TABLE':
      return 'table';
    case 'OL':
      return 'numbered';
    case 'UL': {
      const li = inner === null ? null : closest(inner, 'li');
      return li?.hasAttribute('data-task') === true || el.classList.contains('core-md-task-list') ? 'task' : 'bullet';
    }
    default:
      return 'other';
  }
}
