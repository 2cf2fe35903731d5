// File names of downloads made from an object's title.

// A Markdown file: characters that file systems refuse in a name become "_".
const MARKDOWN_UNSAFE = /[\\/:*?"<>|]/g;
// A JSON export keeps its backslashes, as files written by earlier versions did.
const EXPORT_UNSAFE = /[/:*?"<>|]/g;

function named(title: string): string {
  return title === '' ? 'untitled' : title;
}

export function markdownFileName(title: string): string {
  return `${named(title).replace(MARKDOWN_UNSAFE, '_')}.md`;
}

export function exportFileName(title: string): string {
  return `${named(title).replace(EXPORT_UNSAFE, '_')}.corvane.json`;
}
