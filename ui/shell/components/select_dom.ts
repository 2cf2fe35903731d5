// The shared select for pages drawn with plain DOM calls (no React root per
// control): the same markup, classes and keys as Select.tsx, so both look and
// behave as one control. Unlike the React one it keeps the picked value
// itself, as a native select does; its owner may set `value` back.
import './components.css';
import { placePanel } from './placement';
import { popoverLayer } from './Popover';
import { capPageOptions, handleSelectKey, initialActive, type SelectOption } from './select_logic';

export interface DomSelectProps {
  value: string;
  options: readonly SelectOption[];
  onChange: (value: string) => void;
  placeholder?: string;
  ariaLabel?: string;
  className?: string;
}

let lastId = 0;

export class DomSelect {
  // The control to put in the page.
  readonly element: HTMLSpanElement;
  private readonly trigger: HTMLButtonElement;
  private readonly options: readonly SelectOption[];
  private readonly onChange: (value: string) => void;
  private readonly placeholder: string;
  private readonly ariaLabel: string | undefined;
  private readonly listId: string;
  private current: string;
  private active = 0;
  private panel: HTMLDivElement | null = null;
  private stopListening: (() => void) | null = null;

  constructor({ value, options, onChange, placeholder = '—', ariaLabel, className }: DomSelectProps) {
    this.options = capPageOptions(options);
    this.onChange = onChange;
    this.placeholder = placeholder;
    this.ariaLabel = ariaLabel;
    this.listId = `nb-dom-select-${++lastId}-listbox`;
    this.current = value;
    this.element = document.createElement('span');
    this.element.className = `nb-control nb-select${className === undefined ? '' : ` ${className}`}`;
    const trigger = document.createElement('button');
    trigger.type = 'button';
    trigger.className = 'nb-control-trigger';
    trigger.setAttribute('role', 'combobox');
    trigger.setAttribute('aria-haspopup', 'listbox');
    trigger.setAttribute('aria-expanded', 'false');
    if (ariaLabel !== undefined) {
      trigger.setAttribute('aria-label', ariaLabel);
    }
    trigger.addEventListener('click', () => (this.isOpen ? this.close(true) : this.open()));
    trigger.addEventListener('keydown', (event) => this.onKeyDown(event));
    this.trigger = trigger;
    this.element.append(trigger);
    this.showValue();
  }

  get value(): string {
    return this.current;
  }

  set value(value: string) {
    this.current = value;
    this.showValue();
  }

  get disabled(): boolean {
    return this.trigger.disabled;
  }

  set disabled(disabled: boolean) {
    if (disabled) {
      this.close(false);
    }
    this.trigger.disabled = disabled;
    this.element.classList.toggle('is-disabled', disabled);
  }

  get isOpen(): boolean {
    return this.panel !== null;
  }

  private showValue(): void {
    this.trigger.dataset.value = this.current;
    const selected = this.options.find((option) => option.value === this.current);
    if (selected === undefined) {
      const placeholder = document.createElement('span');
      placeholder.className = 'nb-placeholder';
      placeholder.textContent = this.placeholder;
      this.trigger.replaceChildren(placeholder);
    } else {
      this.trigger.textContent = selected.label;
    }
  }

  private optionId(index: number): string {
    return `${this.listId}-${index}`;
  }

  private open(): void {
    if (this.panel !== null || this.trigger.disabled) {
      return;
    }
    this.active = initialActive(this.options, this.current);
    const panel = document.createElement('div');
    panel.className = 'nb-popover nb-select-list';
    panel.style.visibility = 'hidden';
    const list = document.createElement('div');
    list.id = this.listId;
    list.setAttribute('role', 'listbox');
    if (this.ariaLabel !== undefined) {
      list.setAttribute('aria-label', this.ariaLabel);
    }
    this.options.forEach((option, index) => {
      const row = document.createElement('div');
      row.id = this.optionId(index);
      row.setAttribute('role', 'option');
      row.dataset.value = option.value;
      row.setAttribute('aria-selected', String(option.value === this.current));
      row.className = `nb-option${option.disabled === true ? ' is-disabled' : ''}`;
      if (option.disabled === true) {
        row.setAttribute('aria-disabled', 'true');
      }
      row.textContent = option.label;
      // The focus stays on the trigger while an option is clicked.
      row.addEventListener('mousedown', (event) => event.preventDefault());
      row.addEventListener('mouseenter', () => option.disabled !== true && this.setActive(index));
      row.addEventListener('click', () => this.pick(index));
      list.append(row);
    });
    panel.append(list);
    popoverLayer().append(panel);
    this.panel = panel;
    this.trigger.setAttribute('aria-expanded', 'true');
    this.trigger.setAttribute('aria-controls', this.listId);
    this.setActive(this.active);
    this.place();
    this.listen();
  }

  // Closes the list; `focus` puts the focus back on the trigger (not after a
  // press elsewhere, which moves the focus where it was pressed).
  close(focus: boolean): void {
    if (this.panel === null) {
      return;
    }
    this.stopListening?.();
    this.stopListening = null;
    this.panel.remove();
    this.panel = null;
    this.trigger.setAttribute('aria-expanded', 'false');
    this.trigger.removeAttribute('aria-controls');
    this.trigger.removeAttribute('aria-activedescendant');
    if (focus) {
      this.trigger.focus();
    }
  }

  private setActive(index: number): void {
    this.active = index;
    const rows = this.panel?.querySelectorAll<HTMLElement>('[role="option"]') ?? [];
    rows.forEach((row, at) => row.classList.toggle('is-active', at === index));
    this.trigger.setAttribute('aria-activedescendant', this.optionId(index));
    rows[index]?.scrollIntoView?.({ block: 'nearest' });
  }

  private pick(index: number): void {
    const option = this.options[index];
    if (option === undefined || option.disabled === true) {
      return;
    }
    this.value = option.value;
    this.close(true);
    this.onChange(option.value);
  }

  private place(): void {
    const panel = this.panel;
    if (panel === null) {
      return;
    }
    const rect = this.trigger.getBoundingClientRect();
    const size = panel.offsetHeight > 0 ? { width: panel.offsetWidth, height: panel.scrollHeight } : null;
    const next = placePanel(
      { top: rect.top, bottom: rect.bottom, left: rect.left, width: rect.width },
      size,
      { width: window.innerWidth, height: window.innerHeight },
    );
    panel.style.top = `${next.top}px`;
    panel.style.left = `${next.left}px`;
    panel.style.minWidth = `${next.minWidth}px`;
    panel.style.maxHeight = next.maxHeight === null ? '' : `${next.maxHeight}px`;
    panel.style.visibility = '';
    panel.classList.remove('nb-popover-top', 'nb-popover-bottom');
    panel.classList.add(`nb-popover-${next.side}`);
  }

  // While open: follows its trigger on scroll and resize, closes on a press
  // outside, and closes when its page takes the trigger away.
  private listen(): void {
    const place = () => this.place();
    const press = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target !== null && !this.trigger.contains(target) && !this.panel?.contains(target)) {
        this.close(false);
      }
    };
    const removed = new MutationObserver(() => {
      if (!this.trigger.isConnected) {
        this.close(false);
      }
    });
    removed.observe(document.body, { childList: true, subtree: true });
    window.addEventListener('scroll', place, true);
    window.addEventListener('resize', place);
    document.addEventListener('pointerdown', press, true);
    this.stopListening = () => {
      removed.disconnect();
      window.removeEventListener('scroll', place, true);
      window.removeEventListener('resize', place);
      document.removeEventListener('pointerdown', press, true);
    };
  }

  private onKeyDown(event: KeyboardEvent): void {
    if (this.trigger.disabled) {
      return;
    }
    handleSelectKey(event, this.isOpen, this.options, this.active, {
      open: () => this.open(),
      close: () => {
        this.close(true);
        event.stopImmediatePropagation();
      },
      move: (active) => this.setActive(active),
      pick: (index) => this.pick(index),
    });
  }
}
