// An editor engine on a fresh editable region in the document, recording
// every change it reports.
import { EditorEngine, type PasteResult } from '../../editor/surface/engine';
import type { Grouping } from '../../editor/surface/groups';

export function engineRig(markdown: string, onPaste?: () => PasteResult | null, grouping?: Grouping) {
  const root = document.createElement('div');
  root.contentEditable = 'true';
  document.body.replaceChildren(root);
  const changes: [string, number][] = [];
  const engine = new EditorEngine(root, {
    dashList: true,
    readOnly: false,
    displaySource: (s) => s,
    onChange: (md, caret) => changes.push([md, caret]),
    onPaste,
    grouping,
  });
  engine.receive(markdown, true);
  const last = () => changes[changes.length - 1];
  return { engine, root, changes, last };
}
