// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';

import { darkVariant } from '../../help/clips';
import { HelpMarkdown } from '../../help/HelpMarkdown';
import { helpLibrary } from '../../help/pages';
import { codeBlockSource, keyCapsOf, renderHelpBody } from '../../help/render';
import { helpSections } from '../../help/source';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function rendered(markdown: string): HTMLElement {
  const host = document.createElement('div');
  renderHelpBody(host, markdown);
  return host;
}

// What a code span turns into: the keys of its caps, or "code:" and its text.
function spanShown(code: string): string {
  const host = rendered(`a \`${code}\` b`);
  const caps = host.querySelector('.core-hotkey-caps');
  if (caps !== null) {
    return [...caps.querySelectorAll('kbd')].map((k) => k.textContent).join(' | ');
  }
  return `code:${host.querySelector('code')?.textContent}`;
}

describe('code spans', () => {
  it.each([
    ['Ctrl+K', 'Ctrl | K'],
    ['Shift+F12', 'Shift | F12'],
    ['Ctrl+Alt+Shift+T', 'Ctrl | Alt | Shift | T'],
    ['/', '/'],
    ['[[', '[['],
    ['F1', 'F1'],
    ['Esc', 'Esc'],
    ['Alt+←', 'Alt | ←'],
    ['x', 'code:x'],
    ['K', 'code:K'],
    ['7', 'code:7'],
    ['Ctrl+k', 'code:Ctrl+k'],
    ['Ctrl+-', 'code:Ctrl+-'],
    ['npm run build', 'code:npm run build'],
  ])('%j → %s', (code, shown) => {
    expect(spanShown(code)).toBe(shown);
  });

  it('joins the caps with "+"', () => {
    expect(rendered('`Ctrl+K`').querySelector('.core-hotkey-caps')?.textContent).toBe('Ctrl+K');
    expect(keyCapsOf('Mod+Enter')).toEqual(['Mod', 'Enter']);
  });
});

describe('links', () => {
  const link = (markdown: string) => rendered(markdown).querySelector('a.core-help-link');
  it.each([
    ['[Setup](help:getting-started#setup-2)', { 'data-help': 'getting-started', 'data-help-slug': 'setup-2' }],
    ['[Start](help:getting-started)', { 'data-help': 'getting-started', 'data-help-slug': '' }],
    ['[plugins](settings:plugins)', { 'data-settings': 'plugins' }],
    ['[site](https://example.test/a)', { 'data-external': 'https://example.test/a' }],
    ['[site](http://example.test/)', { 'data-external': 'http://example.test/' }],
  ])('%s', (markdown, attributes) => {
    const a = link(`see ${markdown} now`);
    expect(a).not.toBeNull();
    for (const [name, value] of Object.entries(attributes)) {
      expect(a!.getAttribute(name)).toBe(value);
    }
    expect(a!.textContent).toBe(/\[([^\]]*)\]/.exec(markdown)![1]);
  });

  it('leaves other targets and links inside code as they are written', () => {
    const host = rendered('an [old](ftp://example.test/x) site and `[code](help:plugins)` here\n\n```\n[in a block](help:plugins)\n```');
    expect(host.querySelector('a')).toBeNull();
    expect(host.textContent).toContain('[old](ftp://example.test/x)');
    expect(host.querySelector('p code')?.textContent).toBe('[code](help:plugins)');
    expect(host.querySelector('pre code')?.textContent).toContain('[in a block](help:plugins)');
  });

  it('rewrites key caps inside a link text', () => {
    const a = rendered('[press `Ctrl+K`](help:finding-things)').querySelector('a.core-help-link');
    expect(a?.querySelector('.core-hotkey-caps')?.textContent).toBe('Ctrl+K');
  });
});

describe('blocks', () => {
  it('keeps a "#" line inside a fence as code and gives the block only its copy button with the source', () => {
    const host = rendered('## Real\n\n```sh\n# comment\nrun\n```');
    expect([...host.querySelectorAll('h1, h2, h3')].map((h) => h.id)).toEqual(['real']);
    const pre = host.querySelector('pre')!;
    expect(pre.querySelector('.core-code-lang, .core-code-format')).toBeNull();
    expect(pre.querySelector('.core-code-copy')).not.toBeNull();
    expect(codeBlockSource(pre)).toBe('# comment\nrun');
  });

  it('turns a help clip into a muted video that plays by itself and keeps stills as images', () => {
    const host = rendered('![Moving a note](help/move-to.webm)\n\n![Tree](help/containers-tree.webp)');
    const video = host.querySelector('video.core-help-video') as HTMLVideoElement;
    expect(video.getAttribute('aria-label')).toBe('Moving a note');
    // It loops by being started over at its end (see the clips' tests), not by the attribute.
    expect([video.muted, video.loop, video.autoplay]).toEqual([true, false, true]);
    expect(video.getAttribute('data-src')).toBe('help/move-to.webm');
    expect(host.querySelector('img.core-help-image')?.getAttribute('data-src')).toBe('help/containers-tree.webp');
  });

  it('gives every heading of every page the id its index section links to, each unique', () => {
    for (const page of helpLibrary().pages) {
      const ids = [...rendered(page.body).querySelectorAll('h1, h2, h3')].map((h) => h.id);
      expect(ids, page.id).toEqual(helpSections(page).slice(1).map((s) => s.slug));
      expect(new Set(ids).size, page.id).toBe(ids.length);
    }
  });
});

describe('night theme', () => {
  it('shows the dark still and falls back to the light one when it is missing', async () => {
    document.documentElement.classList.add('core-night');
    const host = document.createElement('div');
    document.body.replaceChildren(host);
    const root = createRoot(host);
    await act(async () => root.render(<HelpMarkdown markdown="![Tree](help/containers-tree.webp)" />));
    const img = host.querySelector('img') as HTMLImageElement;
    expect(img.getAttribute('src')).toBe('help/containers-tree.dark.webp');
    img.dispatchEvent(new Event('error'));
    expect(img.getAttribute('src')).toBe('help/containers-tree.webp');
    document.documentElement.classList.remove('core-night');
    await act(async () => undefined);
    expect(img.getAttribute('src')).toBe('help/containers-tree.webp');
    act(() => root.unmount());
    expect(darkVariant('help/move-to.webm')).toBe('help/move-to.dark.webm');
  });
});
