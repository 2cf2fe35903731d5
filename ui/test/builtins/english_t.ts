// Fills "{name}" placeholders, as the interface's translation does for English.
export function englishT(text: string, values: Record<string, unknown> = {}): string {
  return text.replace(/\{(\w+)\}/g, (_, name: string) => String(values[name]));
}
