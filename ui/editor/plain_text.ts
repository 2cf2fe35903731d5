// The plain text of an object's stored content, for search and link matching.

function collectText(node: unknown, out: string[]): void {
  if (node === null || typeof node !== 'object') {
    return;
  }
  const n = node as { type?: unknown; text?: unknown; content?: unknown };
  if (n.type === 'text' && typeof n.text === 'string') {
    out.push(n.text);
  }
  if (Array.isArray(n.content)) {
    for (const child of n.content) {
      collectText(child, out);
    }
  }
  if (n.type === 'paragraph' || n.type === 'heading') {
    out.push('\n');
  }
}

// The texts of a whiteboard's board document (version 1, with lists of nodes
// and edges): each node's text (card and shape text, section label, picture
// name) and each table cell that holds text, one per line; null for any other
// value. Positions, sizes and colours are no text of the board.
function boardText(parsed: object): string | null {
  const board = parsed as { version?: unknown; nodes?: unknown; edges?: unknown };
  if (board.version !== 1 || !Array.isArray(board.nodes) || !Array.isArray(board.edges)) {
    return null;
  }
  const lines: string[] = [];
  const add = (text: unknown) => {
    if (typeof text === 'string' && text.trim() !== '') {
      lines.push(text.trim());
    }
  };
  for (const node of board.nodes as unknown[]) {
    if (node === null || typeof node !== 'object') {
      continue;
    }
    const { text, rows } = node as { text?: unknown; rows?: unknown };
    add(text);
    if (Array.isArray(rows)) {
      for (const row of rows) {
        if (Array.isArray(row)) {
          row.forEach(add);
        }
      }
    }
  }
  return lines.join('\n');
}

// The plain text of stored content: for a document tree the text of its text
// nodes with a line feed after each paragraph and heading, trimmed; for a
// whiteboard's board document the texts on the board; any other content as it
// is.
export function contentPlainText(content: string): string {
  if (!content.startsWith('{')) {
    return content;
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(content);
  } catch {
    return content;
  }
  if (parsed === null || typeof parsed !== 'object') {
    return content;
  }
  if ((parsed as { type?: unknown }).type !== 'doc') {
    return boardText(parsed) ?? content;
  }
  const out: string[] = [];
  collectText(parsed, out);
  return out.join('').trim();
}
