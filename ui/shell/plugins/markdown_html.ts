// Markdown as HTML text through the editor's block renderer, for plugins:
// no code-block toolbars and no images.
import { renderBlocks } from '../../editor/blocks';
import { blockElement, type RenderContext } from '../../editor/surface/render';

export function markdownHtml(doc: Document, markdown: string): string {
  const holder = doc.createElement('div');
  const ctx: RenderContext = { doc, dashList: true, displaySource: (src) => src };
  holder.replaceChildren(...renderBlocks(markdown, { dashList: true }).map((block) => blockElement(ctx, block)));
  for (const dropped of holder.querySelectorAll('.core-code-toolbar, img')) {
    dropped.remove();
  }
  return holder.innerHTML;
}
