// The slash menu's picture: the chosen file stored in the media folder and
// the picture line that shows it.
import { toMediaReference } from '../media';

export const BASE64_CHUNK = 32_768;
const DEFAULT_EXTENSION = 'png';
// Subtypes whose stored extension differs from the subtype.
const SUBTYPE_EXTENSIONS: Readonly<Record<string, string>> = { 'svg+xml': 'svg', 'x-ms-bmp': 'bmp' };

// Base64 of the bytes, encoded a chunk at a time (a whole file at once
// would overflow the argument list of String.fromCharCode).
export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let at = 0; at < bytes.length; at += BASE64_CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(at, at + BASE64_CHUNK));
  }
  return btoa(binary);
}

// The extension the media store keeps a file of this MIME type under.
export function mediaExtension(mime: string): string {
  const slash = mime.indexOf('/');
  const subtype = (slash < 0 ? '' : mime.slice(slash + 1)).split(';')[0].trim().toLowerCase();
  if (subtype === '') {
    return DEFAULT_EXTENSION;
  }
  return SUBTYPE_EXTENSIONS[subtype] ?? subtype;
}

// "![name](reference)" for the stored file's path: the name without
// brackets, and without line breaks, which would split the picture line.
export function pictureLine(fileName: string, storedPath: string): string {
  const alt = fileName.replace(/[[\]]/g, '').replace(/[\r\n\u2028\u2029]+/g, ' ');
  return `![${alt}](${toMediaReference(storedPath)})`;
}
