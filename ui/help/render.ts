// Help markdown to elements, on top of the editor's block renderer. The
// editor's inline parser links only web and mail targets, so help links
// ("help:page#slug", "settings:plugins") reach the DOM as text and are
// rewritten here; code spans are set aside first so that nothing inside them
// is taken for a link, and come back as key caps or as code.

import { renderBlocks } from '../editor/blocks';
import { blockElement, type RenderContext } from '../editor/surface/render';
import { createSlugger } from './source';

// Private-use characters frame a set-aside code span; the number between
// them is spelled in private-use characters too, so it cannot meet a digit
// of the surrounding text or survive into a slug.
const MARK_OPEN = '\uE000';
const MARK_DIGIT_BASE = 0xe100;
const MARKER = /\uE000([\uE100-\uF8FE]+)\uE000/g;
const CODE_FENCE = '```';
const CODE_SPAN = /`([^`\n]+)`/g;
const LINK = /\[([^\]]*)\]\(([^()\s]+)\)/g;
const ZERO_WIDTH = /\u200B/g;
const HELP_MEDIA = /^help\/[^/]+\.(webp|webm)$/;

const MODIFIERS = '(?:(?:Ctrl|Alt|Shift|Mod|Cmd)\\+)';
const KEYS = '(?:F[1-9][0-9]?|Tab|Esc|Enter|Space|Backspace|Delete|Home|End|click|←|→|↑|↓|[A-Z0-9,./]|\\[\\[)';
const KEY_COMBINATION = new RegExp(`^${MODIFIERS}*${KEYS}$`);

// The keys of a code span that reads as a key combination, or null when it
// is plain code: it must name a key (after optional modifiers) and have a
// modifier, be longer than one character, or be "/".
export function keyCapsOf(code: string): string[] | null {
  if (!KEY_COMBINATION.test(code)) {
    return null;
  }
  const hasModifier = code.includes('+') && code.length > 1;
  if (!hasModifier && code.length <= 1 && code !== '/') {
    return null;
  }
  return hasModifier ? code.split('+') : [code];
}

function marker(index: number): string {
  return MARK_OPEN + [...String(index)].map((d) => String.fromCharCode(MARK_DIGIT_BASE + Number(d))).join('') + MARK_OPEN;
}

function markerIndex(spelled: string): number {
  return Number([...spelled].map((c) => String(c.charCodeAt(0) - MARK_DIGIT_BASE)).join(''));
}

// The body with every code span outside fences replaced by a marker, and
// the spans' texts in marker order.
export function setAsideCodeSpans(markdown: string): { text: string; spans: string[] } {
  const spans: string[] = [];
  let fenced = false;
  const lines = markdown.split('\n').map((line) => {
    if (line.startsWith(CODE_FENCE)) {
      fenced = !fenced;
      return line;
    }
    if (fenced) {
      return line;
    }
    return line.replace(CODE_SPAN, (_, code: string) => {
      spans.push(code);
      return marker(spans.length - 1);
    });
  });
  return { text: lines.join('\n'), spans };
}

// What a rewritten link points at.
export type HelpLinkTarget =
  | { kind: 'help'; page: string; slug: string | null }
  | { kind: 'settings'; section: 'plugins' }
  | { kind: 'external'; url: string };

export function linkTarget(target: string): HelpLinkTarget | null {
  if (target.startsWith('help:')) {
    const rest = target.slice('help:'.length);
    const hash = rest.indexOf('#');
    const page = hash < 0 ? rest : rest.slice(0, hash);
    if (page === '') {
      return null;
    }
    return { kind: 'help', page, slug: hash < 0 || hash === rest.length - 1 ? null : rest.slice(hash + 1) };
  }
  if (target === 'settings:plugins') {
    return { kind: 'settings', section: 'plugins' };
  }
  if (/^https?:\/\/\S+$/i.test(target)) {
    return { kind: 'external', url: target };
  }
  return null;
}

function linkElement(doc: Document, target: HelpLinkTarget, text: string): HTMLAnchorElement {
  const a = doc.createElement('a');
  a.className = 'core-help-link';
  a.textContent = text;
  if (target.kind === 'help') {
    a.setAttribute('data-help', target.page);
    a.setAttribute('data-help-slug', target.slug ?? '');
    a.href = `#${target.page}`;
  } else if (target.kind === 'settings') {
    a.setAttribute('data-settings', target.section);
    a.href = '#settings';
  } else {
    a.setAttribute('data-external', target.url);
    a.href = target.url;
    a.rel = 'noreferrer';
  }
  return a;
}

function textNodesOutsidePre(root: Node): Text[] {
  const doc = root.ownerDocument ?? (root as Document);
  const walker = doc.createTreeWalker(root, 0x4 /* NodeFilter.SHOW_TEXT */);
  const nodes: Text[] = [];
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    if (node.parentElement?.closest('pre') == null) {
      nodes.push(node as Text);
    }
  }
  return nodes;
}

// Replaces every match of `pattern` in the text node by `make(match)`.
function replaceInText(node: Text, pattern: RegExp, make: (match: RegExpExecArray) => Node | null): void {
  const text = node.data;
  const doc = node.ownerDocument;
  const parts: Node[] = [];
  let last = 0;
  pattern.lastIndex = 0;
  for (let match = pattern.exec(text); match !== null; match = pattern.exec(text)) {
    const made = make(match);
    if (made === null) {
      continue;
    }
    parts.push(doc.createTextNode(text.slice(last, match.index)), made);
    last = match.index + match[0].length;
  }
  if (parts.length === 0) {
    return;
  }
  parts.push(doc.createTextNode(text.slice(last)));
  node.replaceWith(...parts.filter((part) => !(part.nodeType === 3 && (part as Text).data === '')));
}

function codeSpanElement(doc: Document, code: string): HTMLElement {
  const keys = keyCapsOf(code);
  if (keys === null) {
    const c = doc.createElement('code');
    c.textContent = code;
    return c;
  }
  const caps = doc.createElement('span');
  caps.className = 'core-hotkey-caps core-keycaps';
  keys.forEach((key, i) => {
    if (i > 0) {
      caps.append('+');
    }
    const kbd = doc.createElement('kbd');
    kbd.className = 'core-keycap';
    kbd.textContent = key;
    caps.append(kbd);
  });
  return caps;
}

// A muted clip that plays by itself. It loops without the `loop` attribute:
// for a looping video the media player starts playback with a segment seek
// sent from a worker thread, which holds the pipeline's state lock until the
// demuxer has pushed into its full queue, and that queue drains only as the
// main thread takes frames from the video sink. A pause or a reload from the
// main thread in that moment waits for the lock for good. HelpClips starts a
// clip over when it ends instead.
function helpVideo(doc: Document, img: HTMLImageElement, src: string): HTMLVideoElement {
  const video = doc.createElement('video');
  video.className = 'core-help-video';
  video.muted = true;
  video.autoplay = true;
  video.setAttribute('muted', '');
  video.setAttribute('playsinline', '');
  video.setAttribute('data-src', src);
  video.setAttribute('aria-label', img.alt);
  return video;
}

// The code text of each rendered code block, as written in the source (the
// DOM's copy carries the renderer's caret helpers).
const codeSources = new WeakMap<Element, string>();

export function codeBlockSource(pre: Element): string | null {
  return codeSources.get(pre) ?? null;
}

// Renders a help body into `host` (its children are replaced).
export function renderHelpBody(host: HTMLElement, markdown: string): void {
  const doc = host.ownerDocument;
  const { text, spans } = setAsideCodeSpans(markdown);
  const ctx: RenderContext = { doc, dashList: true, displaySource: (src) => src };
  const elements = renderBlocks(text, { dashList: true }).map((block) => {
    const element = blockElement(ctx, block);
    if (block.type === 'code') {
      codeSources.set(element, block.code);
    }
    return element;
  });
  host.replaceChildren(...elements);
  for (const button of host.querySelectorAll('.core-code-lang, .core-code-format')) {
    button.remove();
  }
  // Links the inline parser made (web and mail targets).
  for (const span of [...host.querySelectorAll('.core-md-link')]) {
    const url = span.getAttribute('data-url') ?? '';
    const target = linkTarget(url);
    const label = [...span.childNodes].filter((n) => !(n as Element).classList?.contains('core-md-link-mark')).map((n) => n.textContent).join('');
    span.replaceWith(target === null ? doc.createTextNode(span.textContent ?? '') : linkElement(doc, target, label));
  }
  for (const node of textNodesOutsidePre(host)) {
    replaceInText(node, LINK, (match) => {
      const target = linkTarget(match[2]!);
      return target === null ? null : linkElement(doc, target, match[1]!);
    });
  }
  for (const node of textNodesOutsidePre(host)) {
    replaceInText(node, MARKER, (match) => codeSpanElement(doc, spans[markerIndex(match[1]!)] ?? ''));
  }
  for (const img of [...host.querySelectorAll<HTMLImageElement>('img.core-md-image')]) {
    const src = img.getAttribute('data-src') ?? '';
    if (HELP_MEDIA.test(src) && src.endsWith('.webm')) {
      img.replaceWith(helpVideo(doc, img, src));
    } else if (HELP_MEDIA.test(src)) {
      img.classList.add('core-help-image');
    }
  }
  const slug = createSlugger();
  for (const heading of host.querySelectorAll('h1, h2, h3')) {
    heading.id = slug((heading.textContent ?? '').replace(ZERO_WIDTH, ''));
  }
}

