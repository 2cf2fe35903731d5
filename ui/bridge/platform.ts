// The shell's own commands that the interface uses, the conversion of a file
// path to a URL the shell serves, and the back-end events the page hears.
import { invoke, listen, type Unlisten } from './index';

// The label of the one window and its web view.
const MAIN_LABEL = 'main';

export const MARKDOWN_OPEN_PENDING = 'markdown-open-pending';
export const MCP_WRITES = 'corvane-mcp-writes';
export const PRINT_FINISHED = 'print-finished';

// Hands a web or mail address to the system's default handler. The shell
// refuses anything outside its opener scope ("Not allowed to open url …").
export function openUrl(url: string): Promise<void> {
  return invoke('plugin:opener|open_url', { url });
}

// Opens a folder or file with the system's default handler. The window's
// capability does not grant this command, so the shell refuses it with
// "Command plugin:opener|open_path not allowed by ACL".
export function openPath(path: string): Promise<void> {
  return invoke('plugin:opener|open_path', { path });
}

// Sets the web view's zoom factor (0.8, 0.9, 1, 1.1, 1.25 or 1.5).
export function setWebviewZoom(value: number): Promise<void> {
  return invoke('plugin:webview|set_webview_zoom', { label: MAIN_LABEL, value });
}

export type FileScheme = 'asset' | 'plugin';

// The URL under which the shell serves a file: the whole path, percent-encoded
// as one segment, after the scheme's host. `asset` serves workspace media,
// `plugin` serves plugin scripts; each scheme decides itself which paths it
// serves.
export function convertFileSrc(path: string, scheme: FileScheme = 'asset'): string {
  return `${scheme}://localhost/${encodeURIComponent(path)}`;
}

// Calls `callback` whenever the back end says markdown files wait to be
// opened. Resolves with the function that ends the subscription.
export function onMarkdownOpenPending(callback: () => void): Promise<Unlisten> {
  return listen(MARKDOWN_OPEN_PENDING, () => callback());
}

// Calls `callback` after each back-end pass that applied MCP writes.
export function onMcpWrites(callback: () => void): Promise<Unlisten> {
  return listen(MCP_WRITES, () => callback());
}

// Calls `callback` each time a print the page asked for is over: printed,
// failed or cancelled in the print dialog.
export function onPrintFinished(callback: () => void): Promise<Unlisten> {
  return listen(PRINT_FINISHED, () => callback());
}

// A picture the shell read from the clipboard: its MIME type and bytes.
export interface PastedPicture {
  type: string;
  dataBase64: string;
}

// The clipboard's SVG picture, which the web view does not hand the page.
// The shell reads it only when asked while a paste that carried no data is
// being handled (call this from the paste handler itself) and refuses
// otherwise; resolves null when the clipboard holds none, and rejects with
// the shell's text for a picture too large or not an SVG image.
export function pastedPicture(): Promise<PastedPicture | null> {
  return invoke('shell:clipboard|pasted_picture');
}

// The clipboard's formatted page (HTML) as its owner wrote it. The web view
// hands the page only a sanitized copy, which takes it seconds for a large
// page. The shell reads it only when asked while a paste that offers
// "text/html" is being handled (call this from the paste handler itself) and
// refuses otherwise; resolves null when the clipboard no longer offers it,
// and rejects with the shell's text for a page too large or not UTF-8 or
// UTF-16 text.
export function pastedPage(): Promise<string | null> {
  return invoke('shell:clipboard|pasted_page');
}
