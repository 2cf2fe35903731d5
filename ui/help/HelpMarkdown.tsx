// A help body drawn read-only: links, key caps, code blocks with only their
// copy button, stills and clips that follow the night theme. Used by the
// help viewer and by any page that shows markdown written by this project
// (the release notes).

import { useEffect, useLayoutEffect, useRef, type MouseEvent } from 'react';

import { openUrl } from '../bridge/platform';
import { notices } from '../shell/components';
import { t } from '../i18n';
import { darkVariant, HelpClips, NIGHT_CLASS } from './clips';
import { codeBlockSource, renderHelpBody } from './render';

// How long a copy button says "Copied".
export const COPIED_MS = 1200;

export interface HelpMarkdownProps {
  markdown: string;
  className?: string;
  // A help link: its page id and heading slug (null without one).
  onHelpLink?: (page: string, slug: string | null) => void;
  // The plugin settings link.
  onPluginSettings?: () => void;
}

// Points every still under `host` at the variant for the theme; a dark file
// that fails to load gives way to the light one.
function applyTheme(host: HTMLElement): void {
  const night = host.ownerDocument.documentElement.classList.contains(NIGHT_CLASS);
  for (const img of host.querySelectorAll<HTMLImageElement>('img.core-help-image')) {
    const light = img.getAttribute('data-src') ?? '';
    const wanted = night ? darkVariant(light) : light;
    img.onerror = wanted === light ? null : () => {
      img.onerror = null;
      img.src = light;
    };
    if (img.getAttribute('src') !== wanted) {
      img.src = wanted;
    }
  }
}

export function HelpMarkdown({ markdown, className, onHelpLink, onPluginSettings }: HelpMarkdownProps) {
  const ref = useRef<HTMLDivElement>(null);
  const clips = useRef<HelpClips | null>(null);

  // Clips play only while they are on screen, and all of them let go of
  // their players before the body is drawn anew or taken down.
  useLayoutEffect(() => {
    const host = ref.current;
    if (host === null) {
      return;
    }
    renderHelpBody(host, markdown);
    for (const copy of host.querySelectorAll('.core-code-copy')) {
      copy.textContent = t('Copy');
    }
    applyTheme(host);
    const shown = new HelpClips(host);
    clips.current = shown;
    return () => {
      shown.dispose();
      clips.current = null;
    };
  }, [markdown]);

  // The night theme is a class on the document element; follow it live.
  useEffect(() => {
    const host = ref.current;
    if (host === null || typeof MutationObserver === 'undefined') {
      return;
    }
    const observer = new MutationObserver(() => {
      applyTheme(host);
      clips.current?.retheme();
    });
    observer.observe(host.ownerDocument.documentElement, { attributes: true, attributeFilter: ['class'] });
    return () => observer.disconnect();
  }, []);

  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    const target = event.target as Element;
    const video = target.closest('video.core-help-video') as HTMLVideoElement | null;
    if (video !== null) {
      clips.current?.toggle(video);
      return;
    }
    const copy = target.closest('.core-code-copy') as HTMLButtonElement | null;
    if (copy !== null) {
      event.preventDefault();
      const pre = copy.closest('pre');
      const code = pre === null ? '' : (codeBlockSource(pre) ?? '');
      void navigator.clipboard?.writeText(code).then(
        () => {
          copy.textContent = t('Copied');
          setTimeout(() => {
            copy.textContent = t('Copy');
          }, COPIED_MS);
        },
        (error: unknown) => notices.showError(error),
      );
      return;
    }
    const link = target.closest('a.core-help-link');
    if (link === null) {
      return;
    }
    event.preventDefault();
    const page = link.getAttribute('data-help');
    if (page !== null) {
      const slug = link.getAttribute('data-help-slug') ?? '';
      onHelpLink?.(page, slug === '' ? null : slug);
      return;
    }
    if (link.getAttribute('data-settings') !== null) {
      onPluginSettings?.();
      return;
    }
    const url = link.getAttribute('data-external');
    if (url !== null) {
      openUrl(url).catch(() => window.open(url, '_blank', 'noopener'));
    }
  };

  return <div ref={ref} className={className} onClick={onClick} />;
}
