// User gestures: navigation from plugin code is allowed only right after
// the user clicked or pressed a key inside that plugin's content, or ran one
// of its commands.

export const GESTURE_WINDOW_MS = 1_000;
const PLUGIN_ATTRIBUTE = 'data-plugin';

export class GestureTracker {
  private lastInput: { at: number; pluginId: string | null } | null = null;
  private readonly commandRuns = new Map<string, number>();
  private readonly navigations = new Map<string, number>();
  private check: ((pluginId: string) => boolean) | null = null;

  // Listens to trusted pointer and key presses in the capture phase.
  constructor(document: Document | null) {
    if (document === null) {
      return;
    }
    const record = (event: Event) => {
      if (!event.isTrusted) {
        return;
      }
      const target = event.target as Element | null;
      const owner = typeof target?.closest === 'function' ? target.closest(`[${PLUGIN_ATTRIBUTE}]`) : null;
      this.lastInput = { at: Date.now(), pluginId: owner?.getAttribute(PLUGIN_ATTRIBUTE) ?? null };
    };
    document.addEventListener('pointerdown', record, true);
    document.addEventListener('keydown', record, true);
  }

  setCheck(check: ((pluginId: string) => boolean) | null): void {
    this.check = check;
  }

  commandRan(pluginId: string): void {
    this.commandRuns.set(pluginId, Date.now());
  }

  hasGesture(pluginId: string): boolean {
    const now = Date.now();
    const ran = this.commandRuns.get(pluginId);
    if (ran !== undefined && now - ran < GESTURE_WINDOW_MS) {
      return true;
    }
    if (this.lastInput !== null && this.lastInput.pluginId === pluginId && now - this.lastInput.at < GESTURE_WINDOW_MS) {
      return true;
    }
    return this.check?.(pluginId) === true;
  }

  requireGesture(pluginId: string, name: string): void {
    if (!this.hasGesture(pluginId)) {
      throw new Error(`${name} only works right after the user clicks or presses a key in this plugin`);
    }
  }

  requireNavigation(pluginId: string, name: string): void {
    this.requireGesture(pluginId, name);
    const now = Date.now();
    const last = this.navigations.get(pluginId);
    if (last !== undefined && now - last < GESTURE_WINDOW_MS) {
      throw new Error(`${name} was called again too soon`);
    }
    this.navigations.set(pluginId, now);
  }
}
