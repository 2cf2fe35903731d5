// Inline runs of the note dialect: one left-to-right scan, the first
// alternative that matches at a position wins, and runs never nest (the text
// inside a run is shown as it stands).

export type HighlightColour = 'yellow' | 'green' | 'blue' | 'pink' | 'purple' | 'orange';

// In menu order; `yellow` is the default and is written without a prefix.
export const HIGHLIGHT_COLOURS: readonly HighlightColour[] = ['yellow', 'green', 'blue', 'pink', 'purple', 'orange'];
export const DEFAULT_HIGHLIGHT: HighlightColour = 'yellow';

export type MarkKind = 'bold' | 'underline' | 'strike' | 'highlight' | 'italic' | 'code';

// Delimiter written on each side of a run of that kind.
export const MARK_DELIMITERS: Readonly<Record<MarkKind, string>> = {
  bold: '**',
  underline: '__',
  strike: '~~',
  highlight: '==',
  italic: '*',
  code: '`',
};

// Every run covers source[from, to) of the text given to parseInline. The
// hidden opening delimiter is source[from, from + open), the hidden closing one
// source[to - close, to); what lies between is what the run shows (`text`).
// For picture, wiki link, footnote reference and link nothing is hidden by the
// dialect itself (open = close = 0): the surface decides how to draw them and
// maps carets over the whole source range.
interface RunBase {
  from: number;
  to: number;
  open: number;
  close: number;
  text: string;
}

export interface TextRun extends RunBase { kind: 'text' }
// A bare http/https address; produced only with `bareUrls` (footnote definitions).
export interface UrlRun extends RunBase { kind: 'url'; href: string }
export interface CodeRun extends RunBase { kind: 'code' }
export interface BoldRun extends RunBase { kind: 'bold' }
export interface UnderlineRun extends RunBase { kind: 'underline' }
export interface StrikeRun extends RunBase { kind: 'strike' }
export interface ItalicRun extends RunBase { kind: 'italic' }
// `open` includes the colour prefix ("green:") when there is one.
export interface HighlightRun extends RunBase { kind: 'highlight'; colour: HighlightColour }
// `text` is the alt text.
export interface PictureRun extends RunBase { kind: 'picture'; alt: string; src: string }
// `text` is the label when there is one, else the target.
export interface WikiLinkRun extends RunBase { kind: 'wikilink'; target: string; label: string | null }
// `text` is the label.
export interface FootnoteRefRun extends RunBase { kind: 'footnoteRef'; label: string }
// `text` is the link text.
export interface LinkRun extends RunBase { kind: 'link'; href: string }

export type InlineRun =
  | TextRun
  | UrlRun
  | CodeRun
  | BoldRun
  | UnderlineRun
  | StrikeRun
  | ItalicRun
  | HighlightRun
  | PictureRun
  | WikiLinkRun
  | FootnoteRefRun
  | LinkRun;

export interface ParseInlineOptions {
  // Split text runs at bare http/https addresses (footnote definitions).
  bareUrls?: boolean;
}
