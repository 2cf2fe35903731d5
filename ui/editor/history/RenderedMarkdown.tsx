// Markdown drawn read-only with the editor's block renderer, without the
// code-block toolbars (nothing here can be edited or copied from a bar).

import { useLayoutEffect, useRef } from 'react';

import { renderBlocks } from '../blocks';
import { toDisplaySource } from '../media';
import { blockElement, type RenderContext } from '../surface/render';

export interface RenderedMarkdownProps {
  markdown: string;
  className?: string;
  mediaDir?: string | null;
}

export function RenderedMarkdown({ markdown, className, mediaDir = null }: RenderedMarkdownProps) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const host = ref.current;
    if (host === null) {
      return;
    }
    const ctx: RenderContext = {
      doc: host.ownerDocument,
      dashList: true,
      displaySource: (src) => toDisplaySource(src, mediaDir),
    };
    const elements = renderBlocks(markdown, { dashList: true }).map((block) => blockElement(ctx, block));
    host.replaceChildren(...elements);
    for (const bar of host.querySelectorAll('.core-code-toolbar')) {
      bar.remove();
    }
  }, [markdown, mediaDir]);
  return <div ref={ref} className={className} aria-readonly="true" />;
}
