// The symbol shown beside a linked object, by its type.
const TYPE_SYMBOLS: Readonly<Record<string, string>> = { task: '☑', issue: '🐞', note: '📄', project: '📁', folder: '📂' };

export function typeSymbol(type: string): string {
  return TYPE_SYMBOLS[type] ?? '●';
}
