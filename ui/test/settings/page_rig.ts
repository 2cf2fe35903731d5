// A React root in a fresh jsdom body for settings page tests, with the
// notice line cleared, and a wait for the page's answered commands.
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach } from 'vitest';

import { notices } from '../../shell/components';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface PageRig {
  host: HTMLElement;
  render(node: ReactNode): Promise<void>;
}

// Registers the set-up and tear-down of the file's tests.
export function usePageRig(): PageRig {
  let root: Root;
  const rig = {
    host: document.body,
    async render(node: ReactNode) {
      await act(async () => root.render(node));
      await settle();
    },
  };
  beforeEach(() => {
    rig.host = document.createElement('div');
    document.body.replaceChildren(rig.host);
    root = createRoot(rig.host);
    notices.closeAlert();
    notices.hideNotice();
  });
  afterEach(() => {
    act(() => root.unmount());
  });
  return rig;
}

// Lets the page's pending commands answer and their renders run.
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i += 1) {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  }
}

// A pointer drag of `element` onto `target` (found through elementFromPoint).
export async function dragOnto(element: HTMLElement, target: HTMLElement) {
  document.elementFromPoint = () => target;
  const at = (type: string, x: number) => new PointerEvent(type, { bubbles: true, clientX: x, clientY: 10, button: 0, buttons: type === 'pointerup' ? 0 : 1 });
  act(() => {
    element.dispatchEvent(at('pointerdown', 10));
  });
  act(() => {
    window.dispatchEvent(at('pointermove', 30));
  });
  act(() => {
    window.dispatchEvent(at('pointerup', 30));
  });
  await settle();
}
