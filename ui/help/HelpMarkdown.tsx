// A help body drawn read-only: links, key caps, code blocks with only their
// copy button, stills and clips that follow the night theme. Used by the
// help viewer and by any page that shows markdown written by this project
// (the release notes).

import { useEffect, useLayoutEffect, useRef, type MouseEvent } from 'react';

import { openUrl } from '../bridge/platform';
import { notices } from '../shell/components';
import { t } from '../i18n';
import { codeBlockSource, renderHelpBody } from './render';

// How long a copy button says "Copied".
export const COPIED_MS = 1200;
const NIGHT_CLASS = 'core-night';

// The ".dark" variant of a help media file name.
export function darkVariant(src: string): string {
  const dot = src.lastIndexOf('.');
  return dot < 0 ? src : `${src.slice(0, dot)}.dark${src.slice(dot)}`;
}

export interface HelpMarkdownProps {
  markdown: string;
  className?: string;
  // A help link: its page id and heading slug (null without one).
  onHelpLink?: (page: string, slug: string | null) => void;
  // The plugin settings link.
  onPluginSettings?: () => void;
}

function isNight(doc: Document): boolean {
  return doc.documentElement.classList.contains(NIGHT_CLASS);
}

// Clips come from the interface's own scheme, which the media player does
// not read: the bytes are fetched and played from a blob address.
async function clipAddress(src: string): Promise<string> {
  const answer = await fetch(src);
  if (!answer.ok) {
    throw new Error(`${src}: ${answer.status}`);
  }
  return URL.createObjectURL(await answer.blob());
}

// Points every still and clip under `host` at the variant for the theme;
// a dark file that fails to load gives way to the light one.
function applyTheme(host: HTMLElement, clips: Map<HTMLVideoElement, string>): void {
  const night = isNight(host.ownerDocument);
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
  for (const video of host.querySelectorAll<HTMLVideoElement>('video.core-help-video')) {
    const light = video.getAttribute('data-src') ?? '';
    const wanted = night ? darkVariant(light) : light;
    if (video.getAttribute('data-shown') === wanted) {
      continue;
    }
    video.setAttribute('data-shown', wanted);
    clipAddress(wanted)
      .catch(() => (wanted === light ? Promise.reject(new Error(light)) : clipAddress(light)))
      .then(
        (address) => {
          if (video.getAttribute('data-shown') !== wanted) {
            URL.revokeObjectURL(address);
            return;
          }
          const old = clips.get(video);
          clips.set(video, address);
          video.src = address;
          void video.play?.()?.catch(() => undefined);
          if (old !== undefined) {
            URL.revokeObjectURL(old);
          }
        },
        () => undefined,
      );
  }
}

export function HelpMarkdown({ markdown, className, onHelpLink, onPluginSettings }: HelpMarkdownProps) {
  const ref = useRef<HTMLDivElement>(null);
  const clips = useRef(new Map<HTMLVideoElement, string>());

  useLayoutEffect(() => {
    const host = ref.current;
    if (host === null) {
      return;
    }
    renderHelpBody(host, markdown);
    for (const copy of host.querySelectorAll('.core-code-copy')) {
      copy.textContent = t('Copy');
    }
    applyTheme(host, clips.current);
  }, [markdown]);

  // The night theme is a class on the document element; follow it live.
  useEffect(() => {
    const host = ref.current;
    if (host === null || typeof MutationObserver === 'undefined') {
      return;
    }
    const observer = new MutationObserver(() => applyTheme(host, clips.current));
    observer.observe(host.ownerDocument.documentElement, { attributes: true, attributeFilter: ['class'] });
    const held = clips.current;
    return () => {
      observer.disconnect();
      for (const address of held.values()) {
        URL.revokeObjectURL(address);
      }
      held.clear();
    };
  }, []);

  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    const target = event.target as Element;
    const video = target.closest('video.core-help-video') as HTMLVideoElement | null;
    if (video !== null) {
      if (video.paused) {
        void video.play?.()?.catch(() => undefined);
      } else {
        video.pause();
      }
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
