// Undo and redo over whole texts. Typing is folded into bursts: a burst
// remembers the text it started from and pushes it after 700 ms of quiet, or
// at once before any structural change.

export const UNDO_LIMIT = 200;
export const BURST_QUIET_MS = 700;

export class History {
  private readonly undoStack: string[] = [];
  private readonly redoStack: string[] = [];
  private burstBase: string | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  // Typing happened; `before` is the text before this keystroke.
  typed(before: string): void {
    if (this.burstBase === null) {
      this.burstBase = before;
    }
    if (this.timer !== null) {
      clearTimeout(this.timer);
    }
    this.timer = setTimeout(() => this.closeBurst(), BURST_QUIET_MS);
  }

  closeBurst(): void {
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    if (this.burstBase !== null) {
      const base = this.burstBase;
      this.burstBase = null;
      this.push(base);
    }
  }

  // A structural change is about to replace `before`.
  structural(before: string): void {
    this.closeBurst();
    this.push(before);
  }

  private push(text: string): void {
    if (this.undoStack[this.undoStack.length - 1] !== text) {
      this.undoStack.push(text);
      if (this.undoStack.length > UNDO_LIMIT) {
        this.undoStack.shift();
      }
    }
    this.redoStack.length = 0;
  }

  // The text to restore, or null when there is none.
  undo(current: string): string | null {
    this.closeBurst();
    return move(this.undoStack, this.redoStack, current);
  }

  redo(current: string): string | null {
    this.closeBurst();
    return move(this.redoStack, this.undoStack, current);
  }

  dispose(): void {
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
  }
}

function move(from: string[], to: string[], current: string): string | null {
  while (from.length > 0) {
    const text = from.pop()!;
    if (text !== current) {
      to.push(current);
      if (to.length > UNDO_LIMIT) {
        to.shift();
      }
      return text;
    }
  }
  return null;
}
