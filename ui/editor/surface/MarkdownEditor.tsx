// The markdown editor surface: one editable region showing the note dialect
// as formatted blocks, reporting every change as markdown and caret offset.

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type UIEvent } from 'react';

import { openUrl } from '../../bridge/platform';
import { toDisplaySource } from '../media';
import { EditorEngine, isClosedBlock, type Decorate, type PasteHook } from './engine';
import { blockOf, EDITOR_GROUPING, lastBlockElement } from './groups';
import { applyWikilinkTitle } from './render';
import { SelectionToolbar, type ToolbarAction } from './SelectionToolbar';
import { TableMenu, type TableMenuState } from './TableMenu';
import type { Edit } from './edits';
import { makeLink, toggleHeading, toggleMark } from './transforms';
import { usePageRules, useProseFocus } from './page';
import '../editor.css';

export type { Decorate, DecorateApi, PasteHook, PasteRequest, PasteResult } from './engine';
export { HANDLED } from './engine';
export type { Edit } from './edits';

// What a host (the object page's menus) may do to the editor from outside:
// structural edits with an undo step, and reading where the caret is.
export interface EditorHandle {
  // Replaces the text with the edit's (only the touched blocks are rebuilt),
  // records one undo step, places the caret and reports the change.
  apply(edit: Edit): void;
  // Puts the caret at the edit's caret offset again.
  placeCaret(edit: Edit): void;
  // The last text the editor reported or received.
  text(): string;
  // The caret line's box in window coordinates, or null without a caret.
  caretRect(): DOMRect | null;
  // The language of the code block holding the caret ('' when it names
  // none), or null outside code blocks.
  codeLanguage(): string | null;
  // Applies a pasted picture's edit; the first Ctrl+Z after it restores `before`.
  applyImagePaste(edit: Edit, before: Edit): void;
  // Applies the edit of a paste decided after its event, as the paste itself
  // would have.
  applyPaste(edit: Edit): void;
}

export interface CodeTools {
  // Called when the code of a block changed (language detection waits on it).
  onCodeChange?: (block: HTMLElement) => void;
  // The region lost focus: pending detection runs now.
  onBlur?: () => void;
  // Right-click in a code block, or a click on its toolbar buttons.
  onCodeMenu?: (block: HTMLElement, anchor: HTMLElement, kind: 'code' | 'language' | 'copy') => void;
}

export interface MarkdownEditorProps {
  value: string;
  readOnly?: boolean;
  placeholder?: string;
  ariaLabel?: string;
  dashList?: boolean;
  focusMode?: boolean;
  pageBreaks?: boolean;
  decorate?: Decorate;
  decorateNonce?: number;
  forceRebuildNonce?: number;
  wikilinkTitle?: (target: string) => string | null | undefined;
  onChange?: (markdown: string, caret: number) => void;
  onKeyDown?: (event: ReactKeyboardEvent<HTMLDivElement>) => void;
  onBlur?: () => void;
  onScroll?: (event: UIEvent<HTMLDivElement>) => void;
  onWikilinkClick?: (target: string) => void;
  onNotice?: (message: string) => void;
  // The workspace media folder once known (pictures are shown from it).
  mediaDir?: string | null;
  codeTools?: CodeTools;
  onPaste?: PasteHook;
  // Filled with the editor's handle while it is mounted.
  handleRef?: { current: EditorHandle | null };
}

const FLASH_MS = 1400;
const OPENABLE = /^(?:https?:\/\/|mailto:)/i;

export function MarkdownEditor(props: MarkdownEditorProps) {
  const regionRef = useRef<HTMLDivElement>(null);
  const engineRef = useRef<EditorEngine | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const dashList = props.dashList !== false;
  const readOnly = props.readOnly === true;
  const mediaDir = props.mediaDir ?? null;
  const [empty, setEmpty] = useState(props.value === '');
  const [tableMenu, setTableMenu] = useState<TableMenuState | null>(null);

  const options = () => ({
    dashList,
    readOnly,
    displaySource: (src: string) => toDisplaySource(src, mediaDir),
    wikilinkTitle: propsRef.current.wikilinkTitle,
    decorate: propsRef.current.decorate,
    onPaste: propsRef.current.onPaste,
    onCodeChange: propsRef.current.codeTools?.onCodeChange,
    grouping: EDITOR_GROUPING,
    onChange: (markdown: string, caret: number) => {
      setEmpty(markdown === '');
      // A label typed in place shows at once, whether or not the host
      // passes the new text back.
      const block = regionRef.current === null ? null : typingBlock(regionRef.current);
      if (block !== null) {
        titleWikilinks(block, propsRef.current.wikilinkTitle);
      }
      propsRef.current.onChange?.(markdown, caret);
    },
  });

  useLayoutEffect(() => {
    const engine = new EditorEngine(regionRef.current!, options());
    engineRef.current = engine;
    engine.receive(propsRef.current.value, true);
    return () => {
      engine.dispose();
      engineRef.current = null;
    };
  }, []);

  const engine = engineRef.current;
  if (engine !== null) {
    engine.options = options();
  }

  const { handleRef } = props;
  useLayoutEffect(() => {
    if (handleRef === undefined) {
      return;
    }
    const region = regionRef.current!;
    handleRef.current = {
      apply: (edit) => engineRef.current?.apply(edit, true),
      placeCaret: (edit) => engineRef.current?.placeCaret(edit),
      text: () => engineRef.current?.text ?? '',
      caretRect: () => caretRect(region),
      codeLanguage: () => codeLanguageAtCaret(region),
      applyImagePaste: (edit, before) => {
        engineRef.current?.apply(edit, true);
        engineRef.current?.notePendingImagePaste(before);
      },
      applyPaste: (edit) => engineRef.current?.apply(edit, true, true),
    };
    return () => {
      handleRef.current = null;
    };
  }, [handleRef]);

  // A new value from the host (its echo of our own change is skipped).
  useLayoutEffect(() => {
    engineRef.current?.receive(props.value);
    setEmpty(props.value === '');
  }, [props.value]);

  // Full rebuilds: on request, when dash lists switch, when the media folder
  // becomes known.
  const first = useRef(true);
  useLayoutEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    engineRef.current?.receive(propsRef.current.value, true);
  }, [props.forceRebuildNonce, dashList, mediaDir]);

  // A new nonce asks for a refresh pass; the first value came with the build.
  const decoratedNonce = useRef(props.decorateNonce);
  useEffect(() => {
    if (decoratedNonce.current === props.decorateNonce) {
      return;
    }
    decoratedNonce.current = props.decorateNonce;
    engineRef.current?.decorate(true);
  }, [props.decorateNonce]);

  // Wiki-link titles follow the resolver. Built links get their title from
  // it, so a new value alone only needs the block being typed in (a label
  // edited in place); a new resolver needs every link.
  const titledWith = useRef<MarkdownEditorProps['wikilinkTitle'] | null>(null);
  useEffect(() => {
    const region = regionRef.current;
    if (region === null) {
      return;
    }
    let scope: Element | null = region;
    if (titledWith.current === props.wikilinkTitle) {
      scope = typingBlock(region);
    }
    titledWith.current = props.wikilinkTitle;
    if (scope !== null) {
      titleWikilinks(scope, props.wikilinkTitle);
    }
  }, [props.wikilinkTitle, props.value]);

  useEditingMarks(regionRef);
  useProseFocus(regionRef, props.focusMode === true);
  const rules = usePageRules(regionRef, props.pageBreaks === true);

  const onKeyDown = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    props.onKeyDown?.(e);
    if (e.defaultPrevented || inRender(e.target)) {
      return;
    }
    if (engineRef.current?.keyDown(e.nativeEvent) === true) {
      e.preventDefault();
    }
  };

  const onInput = (e: React.FormEvent<HTMLDivElement>) => {
    const native = e.nativeEvent as InputEvent;
    if (native.isComposing || inRender(e.target)) {
      return;
    }
    engineRef.current?.input(typeof native.data === 'string' ? native.data : null);
  };

  const onMouseDown = (e: React.MouseEvent<HTMLDivElement>) => {
    const engine = engineRef.current;
    if (engine === null) {
      return;
    }
    engine.showAll();
    engine.selectAll = false;
    const target = e.target as HTMLElement;
    if (target.closest('.core-code-render') !== null) {
      return;
    }
    const box = target.closest('.core-md-task-box');
    if (box !== null) {
      e.preventDefault();
      engine.toggleTaskAt(box.parentElement as HTMLElement);
      return;
    }
    const region = regionRef.current!;
    const last = lastBlockElement(region);
    if (target === region && last !== null && e.clientY > last.getBoundingClientRect().bottom) {
      e.preventDefault();
      if (!readOnly || !isClosedBlock(last)) {
        engine.clickBelow();
      }
    }
  };

  const onClick = (e: React.MouseEvent<HTMLDivElement>) => {
    const target = e.target as HTMLElement;
    if (target.closest('.core-code-render') !== null) {
      return;
    }
    const code = target.closest('pre.core-code-block') as HTMLElement | null;
    const button = target.closest('.core-code-lang, .core-code-format, .core-code-copy') as HTMLElement | null;
    // A rendered block's toolbar (but its Copy button) opens the code.
    if (
      code !== null &&
      !readOnly &&
      code.classList.contains('is-rendered') &&
      !code.classList.contains('is-editing') &&
      target.closest('.core-code-toolbar') !== null &&
      button?.classList.contains('core-code-copy') !== true
    ) {
      e.preventDefault();
      engineRef.current?.editCode(code);
      return;
    }
    if (code !== null && button !== null) {
      const kind = button.classList.contains('core-code-lang') ? 'language' : button.classList.contains('core-code-copy') ? 'copy' : 'code';
      props.codeTools?.onCodeMenu?.(code, button, kind);
      return;
    }
    if (!(e.ctrlKey || e.metaKey)) {
      return;
    }
    const wiki = target.closest('.core-md-wikilink');
    if (wiki !== null) {
      e.preventDefault();
      props.onWikilinkClick?.(wiki.getAttribute('data-core-wikilink') ?? '');
      return;
    }
    const fnref = target.closest('.core-md-fnref');
    if (fnref !== null) {
      e.preventDefault();
      jumpToFootnote(regionRef.current!, fnref as HTMLElement);
      return;
    }
    const link = target.closest('.core-md-link, .core-md-fnlink');
    const url = link?.getAttribute('data-url') ?? '';
    if (link !== null && OPENABLE.test(url)) {
      e.preventDefault();
      void openUrl(url).catch(() => undefined);
    }
  };

  const onContextMenu = (e: React.MouseEvent<HTMLDivElement>) => {
    if (readOnly || inRender(e.target)) {
      return;
    }
    const target = e.target as HTMLElement;
    const code = target.closest('pre.core-code-block') as HTMLElement | null;
    if (code !== null && props.codeTools?.onCodeMenu !== undefined) {
      e.preventDefault();
      props.codeTools.onCodeMenu(code, code, 'code');
      return;
    }
    const cell = target.closest('td, th') as HTMLTableCellElement | null;
    if (cell !== null) {
      e.preventDefault();
      setTableMenu({ cell, x: e.clientX, y: e.clientY });
    }
  };

  const runAction = (action: ToolbarAction) => {
    const engine = engineRef.current;
    const sel = engine?.selectionOffsets();
    if (engine === null || engine === undefined || sel === null || sel === undefined) {
      return;
    }
    const { from, to } = sel;
    const text = engine.text;
    switch (action.kind) {
      case 'mark':
        engine.apply(toggleMark(text, from, to, action.mark, action.colour), true);
        return;
      case 'heading':
        engine.apply(toggleHeading(text, from, to), true);
        return;
      case 'link':
        engine.apply(makeLink(text, from, to), true);
        return;
      case 'footnote':
        engine.insertFootnote();
        return;
    }
  };

  return (
    <div className="core-editor-content-wrap" data-corvane-region="editor">
      <div
        ref={regionRef}
        className={`core-editor-content${props.focusMode === true ? ' is-prose-focus' : ''}${empty ? ' is-empty' : ''}`}
        contentEditable={!readOnly}
        suppressContentEditableWarning
        role="textbox"
        aria-multiline="true"
        aria-label={props.ariaLabel}
        aria-readonly={readOnly || undefined}
        data-placeholder={props.placeholder}
        spellCheck
        onKeyDown={onKeyDown}
        onKeyUp={(e) => {
          if (!inRender(e.target)) {
            engineRef.current?.keyUp(e.nativeEvent);
          }
        }}
        onInput={onInput}
        onFocus={() => engineRef.current?.showAll()}
        onCompositionStart={() => {
          if (engineRef.current !== null) {
            engineRef.current.composing = true;
          }
        }}
        onCompositionEnd={() => {
          const engine = engineRef.current;
          if (engine !== null) {
            engine.composing = false;
            engine.input();
          }
        }}
        onPaste={(e) => {
          if (inRender(e.target)) {
            return;
          }
          e.preventDefault();
          engineRef.current?.paste(e.clipboardData);
        }}
        onDrop={(e) => {
          if (!readOnly) {
            e.preventDefault();
          }
        }}
        onMouseDown={onMouseDown}
        onClick={onClick}
        onContextMenu={onContextMenu}
        onBlur={() => {
          props.codeTools?.onBlur?.();
          props.onBlur?.();
        }}
        onScroll={props.onScroll}
      />
      {rules}
      {!readOnly && <SelectionToolbar regionRef={regionRef} onAction={runAction} />}
      {!readOnly && tableMenu !== null && (
        <TableMenu
          state={tableMenu}
          onClose={() => setTableMenu(null)}
          engine={engineRef.current}
        />
      )}
    </div>
  );
}

// `is-editing` on the link, wiki link or code block holding the caret.
function useEditingMarks(regionRef: React.RefObject<HTMLDivElement | null>): void {
  useEffect(() => {
    const region = regionRef.current;
    if (region === null) {
      return;
    }
    const doc = region.ownerDocument;
    let marked: Element[] = [];
    const update = () => {
      const sel = doc.getSelection();
      const node = sel !== null && sel.rangeCount > 0 ? sel.focusNode : null;
      const el = node === null ? null : node.nodeType === 1 ? (node as Element) : node.parentElement;
      const next: Element[] = [];
      if (el !== null && region.contains(el)) {
        const holder = el.closest('.core-md-link, .core-md-wikilink, pre.core-code-block');
        if (holder !== null) {
          next.push(holder);
        }
        const pre = el.closest('pre.core-code-block');
        if (pre !== null && pre !== holder) {
          next.push(pre);
        }
      }
      for (const old of marked) {
        if (!next.includes(old)) {
          old.classList.remove('is-editing');
        }
      }
      for (const item of next) {
        item.classList.add('is-editing');
      }
      marked = next;
    };
    doc.addEventListener('selectionchange', update);
    return () => doc.removeEventListener('selectionchange', update);
  }, [regionRef]);
}

// Shows the wiki links inside `scope` with their labels or resolved titles.
function titleWikilinks(scope: Element, resolve: MarkdownEditorProps['wikilinkTitle']): void {
  for (const span of Array.from(scope.querySelectorAll<HTMLElement>('.core-md-wikilink'))) {
    const raw = span.textContent ?? '';
    const bar = raw.indexOf('|');
    applyWikilinkTitle(span, bar < 0 ? null : raw.slice(bar + 1, raw.length - 2), resolve);
  }
}

// The top-level block of the region holding the caret, or null.
function typingBlock(region: HTMLElement): Element | null {
  const sel = region.ownerDocument.getSelection();
  const node = blockOf(region, sel !== null && sel.rangeCount > 0 ? sel.focusNode : null);
  return node !== null && node.nodeType === 1 ? (node as Element) : null;
}

function focusElement(region: HTMLElement): Element | null {
  const sel = region.ownerDocument.getSelection();
  const node = sel !== null && sel.rangeCount > 0 ? sel.focusNode : null;
  if (node === null || !region.contains(node)) {
    return null;
  }
  return node.nodeType === 1 ? (node as Element) : node.parentElement;
}

function caretRect(region: HTMLElement): DOMRect | null {
  const sel = region.ownerDocument.getSelection();
  const at = focusElement(region);
  if (sel === null || at === null) {
    return null;
  }
  const range = sel.getRangeAt(0).cloneRange();
  range.collapse(false);
  const rect = typeof range.getBoundingClientRect === 'function' ? range.getBoundingClientRect() : null;
  // A caret on an empty line has no box of its own: use its element's.
  if (rect === null || (rect.width === 0 && rect.height === 0 && rect.top === 0)) {
    return at.getBoundingClientRect();
  }
  return rect;
}

function codeLanguageAtCaret(region: HTMLElement): string | null {
  const pre = focusElement(region)?.closest('pre.core-code-block') ?? null;
  return pre === null ? null : (pre.getAttribute('data-lang') ?? '');
}

// Events inside a code block's render area belong to the render.
function inRender(target: EventTarget | null): boolean {
  const el = target as Element | null;
  return typeof el?.closest === 'function' && el.closest('.core-code-render') !== null;
}

function jumpToFootnote(region: HTMLElement, ref: HTMLElement): void {
  const label = ref.getAttribute('data-fn') ?? '';
  let target: Element | null = null;
  if (ref.closest('.core-md-fndef') !== null) {
    target = Array.from(region.querySelectorAll('.core-md-fnref')).find(
      (r) => r.getAttribute('data-fn') === label && r.closest('.core-md-fndef') === null,
    ) ?? null;
  } else {
    target = Array.from(region.querySelectorAll('.core-md-fndef')).find((d) => (d.textContent ?? '').startsWith(`[^${label}]:`)) ?? null;
  }
  if (target === null) {
    return;
  }
  target.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
  target.classList.add('is-fn-flash');
  setTimeout(() => target.classList.remove('is-fn-flash'), FLASH_MS);
}
