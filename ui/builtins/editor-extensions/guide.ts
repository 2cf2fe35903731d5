// The instructions of the editor-extensions built-in (its detail pane and
// its help topic): the body of its Help page.
import { helpBody } from '../../help/source';
import page from '../../help/pages/plugin-editor-extensions.md?raw';

export const EDITOR_EXTENSIONS_GUIDE = helpBody(page);
