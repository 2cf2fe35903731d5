// The page's one way to hand a file to the person: a link with `download`
// to a blob address. The window puts the file in the download folder under
// the name given (or a numbered one when that is taken).

// Long enough for the window to have read the blob.
const REVOKE_AFTER_MS = 60_000;

export function downloadFile(name: string, mime: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: mime }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
}
