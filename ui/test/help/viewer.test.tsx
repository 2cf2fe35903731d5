// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { HelpViewer, HOLD_MS, keepInView } from '../../help/HelpViewer';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;

beforeEach(() => {
  host = document.createElement('div');
  document.body.replaceChildren(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
});

function show(page: string, slug: string | null = null) {
  const onNavigate = vi.fn();
  const onPluginSettings = vi.fn();
  const scrollTop = vi.fn();
  act(() => root.render(<HelpViewer page={page} slug={slug} onNavigate={onNavigate} onPluginSettings={onPluginSettings} scrollTop={scrollTop} />));
  return { onNavigate, onPluginSettings, scrollTop };
}

const textOf = (selector: string) => [...host.querySelectorAll(selector)].map((e) => e.textContent);

describe('help viewer', () => {
  it('shows the first page for an unknown id, with the pager and chapter titles only over several pages', () => {
    const { scrollTop } = show('no-such-page');
    expect(textOf('.core-help-title')).toEqual(['Getting started']);
    expect(textOf('.core-help-pager button')).toEqual(['Writing notes →']);
    expect(textOf('.core-help-chapter-title')).toEqual(['Organising your work', 'Plugins']);
    expect(textOf('.core-help-toc [aria-current="page"]')).toEqual(['Getting started']);
    expect(textOf('.core-help-project-links button')).toEqual(['Report a bug', 'Send feedback', 'GitHub repository']);
    expect(scrollTop).toHaveBeenCalled();
  });

  it('follows help and plugin settings links and flashes the heading of a slug', () => {
    const { onNavigate, onPluginSettings } = show('plugins', 'builtin-plugins');
    expect(textOf('.core-help-pager button')).toEqual(['← Move, export and delete', 'Automations →']);
    expect(host.querySelector('#builtin-plugins')?.classList.contains('core-help-flash')).toBe(true);
    act(() => (host.querySelector('a[data-help="market-plugins"]') as HTMLElement).click());
    expect(onNavigate).toHaveBeenCalledWith('market-plugins', null);
    act(() => (host.querySelector('a[data-settings="plugins"]') as HTMLElement).click());
    expect(onPluginSettings).toHaveBeenCalledTimes(1);
  });

  it('opens the contents from the toggle and closes them on Escape and on a press outside', () => {
    show('settings');
    const toggle = host.querySelector('.core-help-contents-toggle') as HTMLButtonElement;
    const section = host.querySelector('.core-help')!;
    act(() => toggle.click());
    expect([section.classList.contains('is-contents-open'), toggle.textContent]).toEqual([true, '× Contents']);
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect([section.classList.contains('is-contents-open'), toggle.textContent]).toEqual([false, '☰ Contents']);
    act(() => toggle.click());
    act(() => void host.querySelector('.core-help-body')!.dispatchEvent(new Event('pointerdown', { bubbles: true })));
    expect(section.classList.contains('is-contents-open')).toBe(false);
  });

  it('brings the heading back once the view rests away from it, until the reader scrolls or the page holds still', () => {
    let pending: FrameRequestCallback | null = null;
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => ((pending = callback), 1));
    vi.stubGlobal('cancelAnimationFrame', () => (pending = null));
    vi.useFakeTimers({ toFake: ['Date'] });
    const frames = (count: number) => {
      for (let i = 0; i < count && pending !== null; i += 1) {
        const run = pending;
        pending = null;
        run(0);
      }
    };
    try {
      const scroller = document.createElement('div');
      scroller.style.overflowY = 'auto';
      const body = document.createElement('div');
      const heading = document.createElement('h2');
      heading.style.scrollMarginTop = '12px';
      body.append(heading);
      scroller.append(body);
      host.append(scroller);
      const at = { scrollTop: 0, scrollHeight: 3000, headingTop: 800, height: 1491 };
      Object.defineProperties(scroller, {
        scrollTop: { get: () => at.scrollTop },
        scrollHeight: { get: () => at.scrollHeight },
        clientHeight: { get: () => 900 },
      });
      scroller.getBoundingClientRect = () => ({ top: 0 }) as DOMRect;
      body.getBoundingClientRect = () => ({ height: at.height }) as DOMRect;
      heading.getBoundingClientRect = () => ({ top: at.headingTop }) as DOMRect;
      const scrolled = vi.fn(() => {
        at.scrollTop += at.headingTop - 12;
        at.headingTop = 12;
      });
      heading.scrollIntoView = scrolled;

      keepInView(body, heading);
      // A smooth scroll under way is left alone.
      for (let i = 0; i < 5; i += 1) {
        at.scrollTop += 100;
        frames(1);
      }
      expect(scrolled).not.toHaveBeenCalled();
      // It stopped short of the heading: once at rest the heading is brought back.
      frames(4);
      expect(scrolled).toHaveBeenCalledTimes(1);
      expect(at.headingTop).toBe(12);
      // A clip above it loads and pushes it down.
      at.height = 1792;
      at.headingTop = 313;
      frames(4);
      expect(scrolled).toHaveBeenCalledTimes(2);
      // At the end of the page there is no room to bring it further.
      at.headingTop = 400;
      at.scrollHeight = at.scrollTop + 900;
      frames(6);
      expect(scrolled).toHaveBeenCalledTimes(2);
      // Without a change in height for the hold time the heading is let go.
      vi.setSystemTime(Date.now() + HOLD_MS + 1);
      frames(1);
      expect(pending).toBeNull();

      // The reader's own scrolling ends it at once.
      at.scrollHeight = 3000;
      keepInView(body, heading);
      frames(1);
      window.dispatchEvent(new Event('wheel'));
      frames(6);
      expect(pending).toBeNull();
      expect(scrolled).toHaveBeenCalledTimes(2);
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });
});
