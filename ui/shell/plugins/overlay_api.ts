// The implementation behind a plugin's `context.ui` overlays, installed into
// the extension host when the shell creates it. Each call receives the
// calling plugin's id first (from its context, never from the call).
import type { OverlayApi } from '../../plugins/context';
import type { Disposable } from '../../plugins/types';
import {
  cleanText,
  MAX_MENU_ITEMS,
  MAX_SUGGEST_ITEMS,
  menuPosition,
  noticeTimeout,
  TEXT_LIMITS,
  type MenuEntry,
  type OverlayStack,
} from './overlay_stack';

export interface OverlayDeps {
  stack: OverlayStack;
  // The plugin's manifest name (its id when it is not active).
  pluginName(pluginId: string): string;
  viewport(): { width: number; height: number };
  openObject(id: string): Promise<void>;
  renderMarkdown(markdown: string): string;
  mountSelect(element: HTMLElement, options: Record<string, unknown>): Disposable;
  mountDatePicker(element: HTMLElement, options: Record<string, unknown>): Disposable;
  exports: {
    writeExport(filename: string, content: string): Promise<string>;
    saveExportBinary(filename: string, dataBase64: string): Promise<string>;
    saveExportBinaryAs(filename: string, dataBase64: string): Promise<string | null>;
  };
  setTimer(run: () => void, ms: number): void;
}

type Options = Record<string, unknown> | undefined;

function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {};
}

// A suggest closes with {picked} when the user chose an entry.
function pickedValue(outcome: unknown): unknown {
  return outcome !== null && typeof outcome === 'object' && 'picked' in outcome ? (outcome as { picked: unknown }).picked : null;
}

export function createOverlayApi(deps: OverlayDeps): OverlayApi {
  const { stack } = deps;
  const source = (pluginId: string) => cleanText(deps.pluginName(pluginId), TEXT_LIMITS.attribution);

  return {
    notice(pluginId, message, options?) {
      const given = record(options as Options);
      const action = record(given.action);
      const entry = stack.add({
        kind: 'notice',
        pluginId,
        source: source(pluginId),
        message: cleanText(message, TEXT_LIMITS.noticeMessage),
        action:
          typeof action.onSelect === 'function'
            ? { label: cleanText(action.label, TEXT_LIMITS.noticeAction), onSelect: action.onSelect as () => unknown }
            : null,
      });
      deps.setTimer(() => stack.close(entry.key), noticeTimeout(given.timeoutMs));
      return stack.disposer(entry.key);
    },

    modal(pluginId, options) {
      const given = record(options);
      const entry = stack.add({
        kind: 'modal',
        pluginId,
        source: source(pluginId),
        title: cleanText(given.title, TEXT_LIMITS.modalTitle),
        mount: given.mount,
      });
      return stack.disposer(entry.key);
    },

    menu(pluginId, items, at) {
      const list = Array.isArray(items) ? items.slice(0, MAX_MENU_ITEMS) : [];
      const entries: MenuEntry[] = list.map((item: unknown, index) => {
        const given = record(item);
        return {
          id: String(given.id ?? index),
          label: cleanText(given.label, TEXT_LIMITS.menuLabel),
          disabled: given.disabled === true,
          separatorBefore: given.separatorBefore === true,
          onSelect: typeof given.onSelect === 'function' ? (given.onSelect as () => unknown) : () => undefined,
        };
      });
      const place = record(at);
      const { width, height } = deps.viewport();
      const entry = stack.add({ kind: 'menu', pluginId, source: source(pluginId), items: entries, ...menuPosition(place.x, place.y, width, height) });
      return stack.disposer(entry.key);
    },

    suggest(pluginId, items, render, options?) {
      const list = Array.isArray(items) ? items.slice(0, MAX_SUGGEST_ITEMS) : [];
      if (typeof render !== 'function') {
        return Promise.reject(new Error('suggest needs a render function'));
      }
      let entries: { label: string; value: unknown }[];
      try {
        entries = list.map((value: unknown) => ({ label: cleanText((render as (item: unknown) => unknown)(value), TEXT_LIMITS.suggestLabel), value }));
      } catch (error) {
        return Promise.reject(error);
      }
      const placeholder = cleanText(record(options as Options).placeholder ?? '', TEXT_LIMITS.selectPlaceholder);
      return new Promise((resolve) => {
        stack.add({ kind: 'suggest', pluginId, source: source(pluginId), entries, placeholder }, (outcome) => resolve(pickedValue(outcome)));
      });
    },

    confirm(pluginId, message, options?) {
      const given = record(options as Options);
      return new Promise((resolve) => {
        stack.add(
          {
            kind: 'confirm',
            pluginId,
            source: source(pluginId),
            message: cleanText(message, TEXT_LIMITS.confirmMessage),
            title: cleanText(given.title ?? '', TEXT_LIMITS.confirmTitle),
            confirmLabel: cleanText(given.confirmLabel ?? '', TEXT_LIMITS.confirmLabel),
            danger: given.danger === true,
          },
          (answer) => resolve(answer === true),
        );
      });
    },

    openObject: (_pluginId, id) => deps.openObject(String(id)),
    mountSelect: (_pluginId, element, options) => deps.mountSelect(element as HTMLElement, record(options)),
    mountDatePicker: (_pluginId, element, options) => deps.mountDatePicker(element as HTMLElement, record(options)),
    exportFile: (_pluginId, filename, content) => deps.exports.writeExport(String(filename), String(content)),
    // The mime type is the caller's description only; the back end goes by the file name.
    exportBinary: (_pluginId, filename, data) => deps.exports.saveExportBinary(String(filename), String(data)),
    exportBinaryAs: (_pluginId, filename, data) => deps.exports.saveExportBinaryAs(String(filename), String(data)),
    renderMarkdown: (_pluginId, markdown) => deps.renderMarkdown(String(markdown ?? '')),
  };
}
