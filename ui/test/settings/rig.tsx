// Rendering settings pages in jsdom: a root, a settings host kept in React
// state (as the shell keeps it), and the clicks the tests need.
import { act, useState, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';

import { SettingsHostContext, type SettingsHost } from '../../settings/host';
import { useCodeLook } from '../../shell/hooks';
import { type Density, type ThemeChoice, type TreeMode } from '../../shell/prefs';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Rig {
  host: HTMLElement;
  root: Root;
  settings: () => SettingsHost;
  unmount(): void;
}

// A host whose code look goes through the shell's own hook, so its document
// properties are the real ones.
function TestHost({ children, expose, corner }: { children: ReactNode; expose: (host: SettingsHost) => void; corner: SettingsHost['cornerCandidates'] }) {
  const [theme, setTheme] = useState<ThemeChoice>('paper');
  const [size, setSize] = useState(1);
  const [density, setDensity] = useState<Density>('comfortable');
  const [treeMode, setTreeMode] = useState<TreeMode>('auto');
  const [codeLook, setCodeLook] = useCodeLook();
  const [chosen, setCorner] = useState<string | null>(null);
  const value: SettingsHost = {
    theme,
    setTheme,
    size,
    setSize,
    density,
    setDensity,
    treeMode,
    setTreeMode,
    codeLook,
    setCodeLook,
    pluginsTab: 'all',
    cornerCandidates: corner,
    corner: chosen,
    setCorner,
  };
  expose(value);
  return <SettingsHostContext.Provider value={value}>{children}</SettingsHostContext.Provider>;
}

export function render(element: ReactNode, corner: SettingsHost['cornerCandidates'] = []): Rig {
  const host = document.createElement('div');
  document.body.replaceChildren(host);
  const root = createRoot(host);
  let current: SettingsHost | null = null;
  act(() =>
    root.render(
      <TestHost expose={(h) => (current = h)} corner={corner}>
        {element}
      </TestHost>,
    ),
  );
  return { host, root, settings: () => current!, unmount: () => act(() => root.unmount()) };
}

// Lets pending promises (the fake bridge's answers) settle inside act.
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i += 1) {
    await act(async () => {
      await Promise.resolve();
    });
  }
}

export function click(element: Element | null): void {
  if (element === null) {
    throw new Error('nothing to click');
  }
  act(() => (element as HTMLElement).click());
}

export function button(host: ParentNode, text: string): HTMLButtonElement {
  const found = [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === text);
  if (found === undefined) {
    throw new Error(`no button "${text}"`);
  }
  return found;
}

// The select labelled `label`: its shown text.
export function selectText(host: ParentNode, label: string): string {
  return host.querySelector(`[role="combobox"][aria-label="${label}"]`)?.textContent ?? '';
}

// Opens the select labelled `label` and picks the option reading `option`.
export function pick(host: ParentNode, label: string, option: string): void {
  click(host.querySelector(`[role="combobox"][aria-label="${label}"]`));
  const found = [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent === option);
  click(found ?? null);
}

export function switchOf(host: ParentNode, label: string): HTMLInputElement {
  const found = host.querySelector<HTMLInputElement>(`input[role="switch"][aria-label="${label}"]`);
  if (found === null) {
    throw new Error(`no switch "${label}"`);
  }
  return found;
}

