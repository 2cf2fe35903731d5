// The help section: contents, the page with its pager, deep links to
// headings (scrolled to and flashed) and the project links.

import { useEffect, useRef, useState } from 'react';

import { useT } from '../i18n';
import { projectLinks } from '../settings/links';
import { notices } from '../shell/components';
import { HelpMarkdown } from './HelpMarkdown';
import { HELP_CHAPTERS, helpLibrary, helpPage } from './pages';
import './help.css';

// How long a heading reached by a link stays marked.
export const FLASH_MS = 1400;
const FLASH_CLASS = 'core-help-flash';

// What tells that the reader moves through the page themselves.
const READER_INPUT = ['wheel', 'touchstart', 'pointerdown', 'keydown'] as const;
// How long a heading is held in place after the page last changed height.
export const HOLD_MS = 4000;
// Frames the view must rest before it is corrected: a smooth scroll under
// way is left to finish rather than fought.
const REST_FRAMES = 3;

// The nearest ancestor of `element` that scrolls vertically.
function scrollerOf(element: Element): HTMLElement | null {
  for (let at = element.parentElement; at !== null; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if ((overflow === 'auto' || overflow === 'scroll') && at.scrollHeight > at.clientHeight) {
      return at;
    }
  }
  return null;
}

// Stills and clips above `heading` load after it was scrolled to and push it
// down the page, and a smooth scroll may be cut short while they do. Until
// the reader scrolls, presses or types, and for HOLD_MS after `body` last
// changed height, each time the view comes to rest away from the heading it
// is brought back to it. Returns the function that stops following.
export function keepInView(body: HTMLElement, heading: Element): () => void {
  const view = body.ownerDocument.defaultView ?? window;
  let height = body.getBoundingClientRect().height;
  let changed = Date.now();
  let lastTop = Number.NaN;
  let resting = 0;
  let frame = 0;
  const tick = () => {
    const now = body.getBoundingClientRect().height;
    if (now !== height) {
      height = now;
      changed = Date.now();
    }
    if (Date.now() - changed > HOLD_MS) {
      stop();
      return;
    }
    const scroller = scrollerOf(heading);
    if (scroller !== null) {
      resting = scroller.scrollTop === lastTop ? resting + 1 : 0;
      lastTop = scroller.scrollTop;
      const want = scroller.getBoundingClientRect().top + (parseFloat(getComputedStyle(heading).scrollMarginTop) || 0);
      const off = heading.getBoundingClientRect().top - want;
      const room = off > 0 ? scroller.scrollHeight - scroller.clientHeight - scroller.scrollTop : scroller.scrollTop;
      if (resting >= REST_FRAMES && Math.abs(off) > 1 && room > 1) {
        heading.scrollIntoView?.({ block: 'start' });
        resting = 0;
      }
    }
    frame = view.requestAnimationFrame(tick);
  };
  const stop = () => {
    view.cancelAnimationFrame(frame);
    for (const name of READER_INPUT) {
      view.removeEventListener(name, stop, true);
    }
  };
  for (const name of READER_INPUT) {
    view.addEventListener(name, stop, true);
  }
  frame = view.requestAnimationFrame(tick);
  return stop;
}

export interface HelpViewerProps {
  page: string;
  slug: string | null;
  onNavigate: (page: string, slug: string | null) => void;
  onPluginSettings: () => void;
  // Scrolled to the top when a page opens without a heading.
  scrollTop?: () => void;
}

export function HelpViewer({ page: pageId, slug, onNavigate, onPluginSettings, scrollTop }: HelpViewerProps) {
  const t = useT();
  const [contentsOpen, setContentsOpen] = useState(false);
  const root = useRef<HTMLElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const page = helpPage(pageId);
  const { pages } = helpLibrary();
  const at = page === null ? -1 : pages.indexOf(page);
  const previous = at > 0 ? pages[at - 1] : undefined;
  const next = at >= 0 && at + 1 < pages.length ? pages[at + 1] : undefined;
  const links = projectLinks();
  const byId = new Map(pages.map((p) => [p.id, p]));

  // A page change closes the contents.
  useEffect(() => setContentsOpen(false), [page?.id]);

  // Escape and a press outside close the contents.
  useEffect(() => {
    if (!contentsOpen) {
      return;
    }
    const onKey = (event: KeyboardEvent) => event.key === 'Escape' && setContentsOpen(false);
    const onPointer = (event: PointerEvent) => {
      const inside = (event.target as Element | null)?.closest?.('.core-help-toc, .core-help-contents-toggle');
      if (inside == null) {
        setContentsOpen(false);
      }
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onPointer);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onPointer);
    };
  }, [contentsOpen]);

  // The heading named by the slug is scrolled to and flashes; without one the
  // page starts at the top; a slug that names no heading leaves it be.
  useEffect(() => {
    if (slug === null) {
      scrollTop?.();
      return;
    }
    const host = body.current;
    const heading = [...(host?.querySelectorAll('h1, h2, h3') ?? [])].find((h) => h.id === slug);
    if (host === null || heading === undefined) {
      return;
    }
    heading.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
    heading.classList.add(FLASH_CLASS);
    const timer = setTimeout(() => heading.classList.remove(FLASH_CLASS), FLASH_MS);
    const unpin = keepInView(host, heading);
    return () => {
      clearTimeout(timer);
      unpin();
      heading.classList.remove(FLASH_CLASS);
    };
  }, [page?.id, slug, scrollTop]);

  const run = (action: () => Promise<void>) => void action().catch((error: unknown) => notices.showError(error));

  return (
    <section ref={root} className={['core-help', contentsOpen ? 'is-contents-open' : ''].filter(Boolean).join(' ')}>
      <button
        type="button"
        className="core-help-contents-toggle"
        aria-expanded={contentsOpen}
        onClick={() => setContentsOpen((open) => !open)}
      >
        {contentsOpen ? '×' : '☰'}
        {t(' Contents')}
      </button>
      <nav className="core-help-toc" aria-label={t('Help contents')}>
        {HELP_CHAPTERS.map((chapter) => {
          const chapterPages = chapter.pages.flatMap((id) => byId.get(id) ?? []);
          if (chapterPages.length === 0) {
            return null;
          }
          return (
            <div key={chapter.title} className="core-help-chapter">
              {chapterPages.length > 1 && <h2 className="core-help-chapter-title">{t(chapter.title)}</h2>}
              {chapterPages.map((p) => (
                <button
                  key={p.id}
                  type="button"
                  className={p.id === page?.id ? 'is-current' : undefined}
                  aria-current={p.id === page?.id ? 'page' : undefined}
                  onClick={() => onNavigate(p.id, null)}
                >
                  {t(p.title)}
                </button>
              ))}
            </div>
          );
        })}
        <div className="core-help-chapter core-help-project-links">
          <button type="button" onClick={() => run(links.reportBug)}>
            {t('Report a bug')}
          </button>
          <button type="button" onClick={() => run(links.sendFeedback)}>
            {t('Send feedback')}
          </button>
          <button type="button" onClick={() => run(links.openRepository)}>
            {t('GitHub repository')}
          </button>
        </div>
      </nav>
      {page !== null && (
        <article className="core-help-page">
          <h1 className="core-help-title">{t(page.title)}</h1>
          <div ref={body}>
            <HelpMarkdown key={page.id} markdown={page.body} className="core-help-body" onHelpLink={onNavigate} onPluginSettings={onPluginSettings} />
          </div>
          <nav className="core-help-pager">
            {previous !== undefined && (
              <button type="button" className="core-help-pager-previous" onClick={() => onNavigate(previous.id, null)}>
                {'← '}
                {t(previous.title)}
              </button>
            )}
            {next !== undefined && (
              <button type="button" className="core-help-pager-next" onClick={() => onNavigate(next.id, null)}>
                {t(next.title)}
                {' →'}
              </button>
            )}
          </nav>
        </article>
      )}
    </section>
  );
}
