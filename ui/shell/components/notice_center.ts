// The shell's one notice (a status line that hides itself) and one alert
// (an error line that stays until closed). Showing either clears the other.
import { errorText } from '../../common/errors';

export const NOTICE_MS = 4000;
export const NOTICE_WITH_ACTION_MS = 8000;

export interface NoticeAction {
  label: string;
  run: () => void;
}

export interface Notice {
  text: string;
  action?: NoticeAction;
}

export interface NoticeState {
  notice: Notice | null;
  // Empty when no alert is shown.
  alert: string;
}

export class NoticeCenter {
  private current: NoticeState = { notice: null, alert: '' };
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly listeners = new Set<() => void>();

  // The state object changes identity on every change (for React's store
  // subscription).
  state(): NoticeState {
    return this.current;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  // Texts are shown as given: callers pass them already translated.
  showNotice(text: string, action?: NoticeAction): void {
    this.stopTimer();
    this.set({ notice: action === undefined ? { text } : { text, action }, alert: '' });
    this.timer = setTimeout(
      () => {
        this.timer = null;
        this.set({ ...this.current, notice: null });
      },
      action === undefined ? NOTICE_MS : NOTICE_WITH_ACTION_MS,
    );
  }

  // Shows the failure's text (an error's message, else its text form).
  showError(failure: unknown): void {
    this.stopTimer();
    this.set({ notice: null, alert: errorText(failure) });
  }

  hideNotice(): void {
    this.stopTimer();
    if (this.current.notice !== null) {
      this.set({ ...this.current, notice: null });
    }
  }

  closeAlert(): void {
    if (this.current.alert !== '') {
      this.set({ ...this.current, alert: '' });
    }
  }

  // Hides the notice before its action runs, so an action that shows a
  // notice of its own is not hidden by this one.
  runAction(): void {
    const action = this.current.notice?.action;
    this.hideNotice();
    action?.run();
  }

  private stopTimer(): void {
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
  }

  private set(next: NoticeState): void {
    this.current = next;
    for (const listener of [...this.listeners]) {
      listener();
    }
  }
}

// The shell's notices.
export const notices = new NoticeCenter();
