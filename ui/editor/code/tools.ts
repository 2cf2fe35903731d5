// The code-block tools as the note editor uses them: colouring, language
// detection after a pause in typing (or when the editor loses focus) and the
// Copy button. The format actions are offered to the menus from here too.

import { useMemo, useRef, useState } from 'react';

import { t } from '../../i18n/texts';
import type { CodeTools, Decorate, DecorateApi } from '../surface/MarkdownEditor';
import type { FormatAction } from '../menus/format_actions';
import { ZERO_WIDTH_SPACE, registerCodeActions, withoutZeroWidth } from './actions';
import type { CodeMenuState } from './CodeMenu';
import { detectLanguage } from './detect';
import { CodeHighlighter } from './highlight';

export const DETECT_DELAY_MS = 700;
export const COPIED_MS = 1_200;

registerCodeActions();

// The code of a rendered block as the author wrote it: without the
// zero-width space of an empty block or the line feed added to draw a final
// empty line.
export function blockCode(block: Element): string {
  const text = withoutZeroWidth(block.querySelector(':scope > code')?.textContent ?? '');
  return text.endsWith('\n') ? text.slice(0, -1) : text;
}

// Writes `text` to the clipboard, through the page's clipboard when it is
// allowed and a hidden text field otherwise.
export async function copyText(doc: Document, text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    const field = doc.createElement('textarea');
    field.value = text;
    field.style.position = 'fixed';
    field.style.opacity = '0';
    doc.body.appendChild(field);
    field.select();
    doc.execCommand('copy');
    field.remove();
  }
}

export interface CodeToolsHost {
  decorate: Decorate;
  codeTools: CodeTools;
}

export class CodeToolsController {
  readonly highlighter = new CodeHighlighter();
  private api: DecorateApi | null = null;
  private readonly waiting = new Map<HTMLElement, ReturnType<typeof setTimeout>>();

  readonly decorate: Decorate = (region, api) => {
    this.api = api;
    if (api.changed === null) {
      this.highlighter.highlightRegion(region);
      return;
    }
    for (const block of api.changed.gone) {
      this.highlighter.clearBlock(block);
    }
    for (const block of api.changed.built) {
      this.highlighter.highlightBlock(block);
    }
  };

  readonly codeChanged = (block: HTMLElement): void => {
    this.highlighter.highlightBlock(block);
    if ((block.getAttribute('data-lang') ?? '') !== '' || this.api?.readOnly === true) {
      return;
    }
    const before = this.waiting.get(block);
    if (before !== undefined) {
      clearTimeout(before);
    }
    this.waiting.set(
      block,
      setTimeout(() => this.detect(block), DETECT_DELAY_MS),
    );
  };

  // Runs every pending detection now.
  readonly flush = (): void => {
    for (const [block, timer] of Array.from(this.waiting)) {
      clearTimeout(timer);
      this.detect(block);
    }
  };

  copy(block: HTMLElement, button: HTMLElement): void {
    const label = t('Copy');
    void copyText(block.ownerDocument, blockCode(block)).then(() => {
      button.textContent = t('Copied');
      setTimeout(() => {
        button.textContent = label;
      }, COPIED_MS);
    });
  }

  // Runs a format action on a block: a refusal is shown, an unchanged
  // result does nothing, else the code is replaced with an undo step.
  applyAction(block: HTMLElement, action: FormatAction, notice: (message: string) => void): void {
    if (this.api === null || this.api.readOnly) {
      return;
    }
    const code = blockCode(block);
    const result = action.run(code);
    if ('error' in result) {
      notice(result.error);
      return;
    }
    if (result.code !== code) {
      this.api.updateSource(block, result.code === '' ? ZERO_WIDTH_SPACE : result.code);
    }
  }

  // Shows a rendered block's code with the caret at its end.
  editCode(block: HTMLElement): void {
    this.api?.editCode(block);
  }

  setLanguage(block: HTMLElement, language: string): void {
    if (this.api !== null && !this.api.readOnly) {
      this.api.setLanguage(block, language);
    }
  }

  // Detects the language of the code block holding the caret now (after a paste into it).
  detectAtCaret(doc: Document): void {
    const node = doc.getSelection()?.focusNode ?? null;
    const element = node === null ? null : node.nodeType === 1 ? (node as Element) : node.parentElement;
    const block = element?.closest<HTMLElement>('pre.core-code-block') ?? null;
    if (block !== null) {
      const timer = this.waiting.get(block);
      if (timer !== undefined) {
        clearTimeout(timer);
      }
      this.detect(block);
    }
  }

  private detect(block: HTMLElement): void {
    this.waiting.delete(block);
    if (!block.isConnected || (block.getAttribute('data-lang') ?? '') !== '') {
      return;
    }
    const language = detectLanguage(blockCode(block), '');
    if (language !== '') {
      this.api?.setLanguage(block, language);
    }
  }

  dispose(): void {
    for (const timer of this.waiting.values()) {
      clearTimeout(timer);
    }
    this.waiting.clear();
    this.highlighter.dispose();
  }
}

// The note editor's code tools, kept for the editor's life, and the code
// or language menu open at the moment.
export function useCodeTools(): CodeToolsHost & {
  controller: CodeToolsController;
  menu: CodeMenuState | null;
  closeMenu(): void;
} {
  const controller = useRef<CodeToolsController | null>(null);
  controller.current ??= new CodeToolsController();
  const tools = controller.current;
  const [menu, setMenu] = useState<CodeMenuState | null>(null);
  const host = useMemo(
    () => ({
      controller: tools,
      decorate: tools.decorate,
      closeMenu: () => setMenu(null),
      codeTools: {
        onCodeChange: tools.codeChanged,
        onBlur: tools.flush,
        onCodeMenu: (block: HTMLElement, anchor: HTMLElement, kind: 'code' | 'language' | 'copy') => {
          if (kind === 'copy') {
            tools.copy(block, anchor);
          } else if (kind === 'language') {
            setMenu({ block, anchor, kind });
          } else {
            // A right-click anchors the menu on the block itself; the Format button on itself.
            setMenu({ block, anchor, kind: anchor === block ? 'code' : 'format' });
          }
        },
      },
    }),
    [tools],
  );
  return { ...host, menu };
}
