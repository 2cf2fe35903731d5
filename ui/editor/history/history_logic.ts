// The version history panel's rules that need no DOM: source labels, reading
// a snapshot, the "current" test, the preview text and the two-click clear.

export const PREVIEW_LIMIT = 200_000;
export const CLEAR_CONFIRM_MS = 2_500;

const SOURCE_LABELS: Readonly<Record<string, string>> = {
  local: 'This device',
  sync: 'Another device',
  restore: 'Restored',
  baseline: 'Earlier version',
};

// The English label of a version's source (translate when showing it);
// unknown sources are shown as they are.
export function sourceLabel(source: string): { text: string; known: boolean } {
  const label = SOURCE_LABELS[source];
  return label === undefined ? { text: source, known: false } : { text: label, known: true };
}

export interface Snapshot {
  title: string;
  content: string;
}

// The title and content of a version's JSON text; missing or malformed
// members read as empty text.
export function readSnapshot(patch: string): Snapshot {
  let parsed: unknown = null;
  try {
    parsed = JSON.parse(patch);
  } catch {
    parsed = null;
  }
  const record = parsed !== null && typeof parsed === 'object' ? (parsed as Record<string, unknown>) : {};
  return {
    title: typeof record.title === 'string' ? record.title : '',
    content: typeof record.content === 'string' ? record.content : '',
  };
}

export function isCurrentSnapshot(snapshot: Snapshot | null | undefined, object: Snapshot): boolean {
  return snapshot != null && snapshot.title === object.title && snapshot.content === object.content;
}

// Markdown for the preview, cut after PREVIEW_LIMIT characters with a blank
// line and `cutNote` appended.
export function previewMarkdown(markdown: string, cutNote: string): string {
  if (markdown.length <= PREVIEW_LIMIT) {
    return markdown;
  }
  return `${markdown.slice(0, PREVIEW_LIMIT)}\n\n${cutNote}`;
}

// The two-click clear: the first click arms it for CLEAR_CONFIRM_MS, a second
// click while armed answers true (clear now) and disarms. `onArmed` reports
// every change of the armed state.
export class ClearConfirm {
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly onArmed: (armed: boolean) => void) {}

  get armed(): boolean {
    return this.timer !== null;
  }

  click(): boolean {
    if (this.timer !== null) {
      this.reset();
      return true;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      this.onArmed(false);
    }, CLEAR_CONFIRM_MS);
    this.onArmed(true);
    return false;
  }

  reset(): void {
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
      this.onArmed(false);
    }
  }
}
