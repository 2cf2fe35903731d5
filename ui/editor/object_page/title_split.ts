// Enter in the title field: the text after the caret becomes the first line
// of the content, so a title typed too long turns into its first paragraph.

export interface TitleSplit {
  title: string;
  markdown: string;
}

// The title and content after Enter at `caret`; null when nothing but blanks
// follows the caret (the caret only moves into the content).
export function splitTitle(title: string, caret: number, markdown: string): TitleSplit | null {
  const rest = title.slice(caret).trim();
  if (rest === '') {
    return null;
  }
  return {
    title: title.slice(0, caret).trimEnd(),
    markdown: markdown === '' ? rest : `${rest}\n${markdown}`,
  };
}
