// Keeps keyboard focus inside an open dialog: focus moves in when it opens,
// Tab and Shift+Tab cycle among its visible focusable elements, and focus
// goes back where it was when it closes. Only the newest open dialog traps.

const CANDIDATES = 'a[href], button, input, select, textarea, [tabindex]';

function isVisible(element: HTMLElement, root: HTMLElement): boolean {
  if (typeof element.checkVisibility === 'function') {
    return element.checkVisibility({ visibilityProperty: true });
  }
  for (let node: HTMLElement | null = element; node !== null && node !== root.parentElement; node = node.parentElement) {
    const style = getComputedStyle(node);
    if (node.hidden || style.display === 'none' || style.visibility === 'hidden') {
      return false;
    }
  }
  return true;
}

function isFocusable(element: HTMLElement): boolean {
  if (element.getAttribute('tabindex') === '-1') {
    return false;
  }
  if (element instanceof HTMLButtonElement || element instanceof HTMLSelectElement || element instanceof HTMLTextAreaElement) {
    return !element.disabled;
  }
  if (element instanceof HTMLInputElement) {
    return !element.disabled && element.type !== 'hidden';
  }
  return element instanceof HTMLAnchorElement ? element.hasAttribute('href') || element.hasAttribute('tabindex') : element.hasAttribute('tabindex');
}

// The elements Tab visits inside `root`, in document order.
export function focusableElements(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(CANDIDATES)].filter((el) => isFocusable(el) && isVisible(el, root));
}

const openTraps: HTMLElement[] = [];

function onKeyDown(event: KeyboardEvent): void {
  const dialog = openTraps[openTraps.length - 1];
  if (event.key !== 'Tab' || dialog === undefined) {
    return;
  }
  event.preventDefault();
  const items = focusableElements(dialog);
  if (items.length === 0) {
    dialog.focus();
    return;
  }
  const at = items.indexOf(document.activeElement as HTMLElement);
  const next = event.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : at < 0 || at === items.length - 1 ? 0 : at + 1;
  items[next].focus();
}

// Starts trapping focus in `dialog`; the returned function ends it.
export function trapFocus(dialog: HTMLElement): () => void {
  const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  if (!dialog.hasAttribute('tabindex')) {
    // Lets the dialog itself hold focus when it has nothing focusable.
    dialog.setAttribute('tabindex', '-1');
  }
  if (openTraps.length === 0) {
    document.addEventListener('keydown', onKeyDown, true);
  }
  openTraps.push(dialog);
  (focusableElements(dialog)[0] ?? dialog).focus();
  return () => {
    const index = openTraps.lastIndexOf(dialog);
    if (index >= 0) {
      openTraps.splice(index, 1);
    }
    if (openTraps.length === 0) {
      document.removeEventListener('keydown', onKeyDown, true);
    }
    if (before !== null && before.isConnected) {
      before.focus();
    }
  };
}
