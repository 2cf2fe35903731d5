// The format actions of code blocks, as the slash menu and the code menu
// offer them. The code-block tools register their actions here; until then
// the list is empty and the slash menu offers no format rows.

export type FormatResult = { code: string } | { error: string };

export interface FormatAction {
  id: string;
  label: string;
  // Offered only in blocks whose language is `json`.
  jsonOnly: boolean;
  run(code: string): FormatResult;
}

const actions: FormatAction[] = [];

export function formatActions(): readonly FormatAction[] {
  return actions;
}

// Adds an action after the ones already there; answers a function that takes it away again.
export function registerFormatAction(action: FormatAction): () => void {
  actions.push(action);
  return () => {
    const at = actions.indexOf(action);
    if (at >= 0) {
      actions.splice(at, 1);
    }
  };
}
