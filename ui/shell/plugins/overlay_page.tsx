// The page's side of the overlay API: the window, the back end's export
// commands, the markdown renderer and the themed form controls.
import { createRoot } from 'react-dom/client';
import { useState } from 'react';

import { saveExportBinary, saveExportBinaryAs, writeExport } from '../../bridge/exports';
import type { ExtensionHost } from '../../plugins/host';
import type { Disposable } from '../../plugins/types';
import { DateInput, Select } from '../components';
import { markdownHtml } from './markdown_html';
import type { OverlayDeps } from './overlay_api';
import { cleanText, MAX_SUGGEST_ITEMS, TEXT_LIMITS, type OverlayStack } from './overlay_stack';
import type { ShellNavigation } from './shell_relay';

type Options = Record<string, unknown>;

function onChangeOf(options: Options): (value: string) => void {
  const given = options.onChange;
  return (value) => {
    if (typeof given === 'function') {
      try {
        given(value);
      } catch (error) {
        console.error('[corvane] form control change failed', error);
      }
    }
  };
}

// The control keeps its own value and calls the plugin with the chosen one.
function PluginSelect({ options }: { options: Options }) {
  const [value, setValue] = useState(String(options.value ?? ''));
  const list = (Array.isArray(options.options) ? options.options : []).slice(0, MAX_SUGGEST_ITEMS).map((item: Options) => ({
    value: String(item?.value ?? ''),
    label: cleanText(item?.label, TEXT_LIMITS.selectLabel),
    disabled: item?.disabled === true,
  }));
  const changed = onChangeOf(options);
  return (
    <Select
      value={value}
      options={list}
      placeholder={options.placeholder === undefined ? undefined : cleanText(options.placeholder, TEXT_LIMITS.selectPlaceholder)}
      disabled={options.disabled === true}
      ariaLabel={options.ariaLabel === undefined ? undefined : String(options.ariaLabel)}
      onChange={(next) => {
        setValue(next);
        changed(next);
      }}
    />
  );
}

function PluginDatePicker({ options }: { options: Options }) {
  const [value, setValue] = useState(String(options.value ?? ''));
  const changed = onChangeOf(options);
  const text = (key: string) => (typeof options[key] === 'string' ? (options[key] as string) : undefined);
  return (
    <DateInput
      value={value}
      time={options.time === true}
      min={text('min')}
      max={text('max')}
      disabled={options.disabled === true}
      ariaLabel={text('ariaLabel')}
      onChange={(next) => {
        setValue(next);
        changed(next);
      }}
    />
  );
}

function mountControl(element: HTMLElement, node: React.ReactNode): Disposable {
  const root = createRoot(element);
  root.render(node);
  return { dispose: () => root.unmount() };
}

export function pageOverlayDeps(host: ExtensionHost, stack: OverlayStack, shell: ShellNavigation): OverlayDeps {
  return {
    stack,
    pluginName: (pluginId) => host.getPluginContext(pluginId)?.manifest.name || pluginId,
    viewport: () => ({ width: window.innerWidth, height: window.innerHeight }),
    openObject: (id) => shell.openObject(id),
    renderMarkdown: (markdown) => markdownHtml(document, markdown),
    mountSelect: (element, options) => mountControl(element, <PluginSelect options={options} />),
    mountDatePicker: (element, options) => mountControl(element, <PluginDatePicker options={options} />),
    exports: { writeExport, saveExportBinary, saveExportBinaryAs },
    setTimer: (run, ms) => void setTimeout(run, ms),
  };
}
