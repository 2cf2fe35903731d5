// The note content format: the stored line document, the markdown dialect
// (blocks and inline runs), writing blocks back, media references, footnotes
// and the word count. Pure functions, no DOM.

export * from './inline';
export * from './block_types';
export { parseInline } from './inline_parse';
export { renderBlocks, FENCE_OPEN } from './blocks';
export { blocksToMarkdown, blockToMarkdown, writeRun, escapeTableCell } from './serialize';
export { toMarkdown, toLineDocument, isPlainLineDocument, EMPTY_LINE_DOCUMENT } from './stored';
export { toMediaReference, toDisplaySource, isNoteMediaReference } from './media';
export { insertFootnote, footnoteReferences, footnoteDefinitions, nextFootnoteLabel } from './footnotes';
export { wordCount, characterCount } from './word_count';
export { contentPlainText } from './plain_text';
