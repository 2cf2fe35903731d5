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

// The plain text of stored content: for a document tree the text of its text
// nodes with a line feed after each paragraph and heading, trimmed; any other
// content as it is.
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
  if (parsed === null || typeof parsed !== 'object' || (parsed as { type?: unknown }).type !== 'doc') {
    return content;
  }
  const out: string[] = [];
  collectText(parsed, out);
  return out.join('').trim();
}
