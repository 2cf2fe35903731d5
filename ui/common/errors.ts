// Turns any failure into the text the interface shows: the message of an
// error object, or else its text form.
export function errorText(error: unknown): string {
  if (error !== null && typeof error === 'object' && 'message' in error) {
    return String((error as { message: unknown }).message);
  }
  return String(error);
}
