// The instructions of the editor-extensions built-in (its detail pane and
// its help topic): the body of its Help page.
import { parseHelpSource } from '../../help/source';
import page from '../../help/pages/plugin-editor-extensions.md?raw';

function bodyOf(source: string): string {
  const parsed = parseHelpSource(source);
  return parsed.ok ? parsed.page.body : '';
}

export const EDITOR_EXTENSIONS_GUIDE = bodyOf(page);
