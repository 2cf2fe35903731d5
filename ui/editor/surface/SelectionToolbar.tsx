// The toolbar over a non-empty selection in the region (outside rendered code).

import { useEffect, useState } from 'react';

import { t } from '../../i18n';
import { HIGHLIGHT_COLOURS, type HighlightColour, type MarkKind } from '../inline';
import { toolbarPosition } from './placement';

export type ToolbarAction =
  | { kind: 'mark'; mark: MarkKind; colour?: HighlightColour }
  | { kind: 'heading' }
  | { kind: 'link' }
  | { kind: 'footnote' };

interface Button {
  label: string;
  title: string;
  action: ToolbarAction;
  colour?: HighlightColour;
}

function buttons(): Button[] {
  const list: Button[] = [
    { label: 'B', title: t('Bold'), action: { kind: 'mark', mark: 'bold' } },
    { label: 'I', title: t('Italic'), action: { kind: 'mark', mark: 'italic' } },
    { label: 'U', title: t('Underline'), action: { kind: 'mark', mark: 'underline' } },
    { label: 'S', title: t('Strikethrough'), action: { kind: 'mark', mark: 'strike' } },
    { label: 'H', title: t('Highlight'), action: { kind: 'mark', mark: 'highlight', colour: 'yellow' } },
    { label: t('Heading'), title: t('Heading'), action: { kind: 'heading' } },
    { label: t('Link'), title: t('Link'), action: { kind: 'link' } },
    { label: '¹', title: t('Insert footnote (Ctrl+Alt+F)'), action: { kind: 'footnote' } },
  ];
  for (const colour of HIGHLIGHT_COLOURS) {
    if (colour !== 'yellow') {
      list.push({ label: '', title: t('Highlight {colour}', { colour }), action: { kind: 'mark', mark: 'highlight', colour }, colour });
    }
  }
  return list;
}

export function SelectionToolbar(props: {
  regionRef: React.RefObject<HTMLDivElement | null>;
  onAction: (action: ToolbarAction) => void;
}) {
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  const { regionRef } = props;

  useEffect(() => {
    const region = regionRef.current;
    if (region === null) {
      return;
    }
    const doc = region.ownerDocument;
    const update = () => {
      const sel = doc.getSelection();
      if (sel === null || sel.rangeCount === 0 || sel.isCollapsed || !region.contains(sel.anchorNode) || !region.contains(sel.focusNode)) {
        setAt(null);
        return;
      }
      const range = sel.getRangeAt(0);
      const start = range.startContainer.nodeType === 1 ? (range.startContainer as Element) : range.startContainer.parentElement;
      if (start?.closest('.core-code-render, pre.core-code-block.has-render') != null) {
        setAt(null);
        return;
      }
      const rect = range.getBoundingClientRect();
      const view = doc.defaultView;
      setAt(toolbarPosition(rect, view?.innerHeight ?? 0));
    };
    doc.addEventListener('selectionchange', update);
    return () => doc.removeEventListener('selectionchange', update);
  }, [regionRef]);

  if (at === null) {
    return null;
  }
  return (
    <div className="core-selection-toolbar" role="toolbar" style={{ position: 'fixed', left: at.left, top: at.top }}>
      {buttons().map((b) => (
        <button
          key={b.title}
          type="button"
          title={b.title}
          aria-label={b.title}
          className={b.colour === undefined ? undefined : `core-selection-pen`}
          data-highlight={b.colour}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => props.onAction(b.action)}
        >
          {b.label}
        </button>
      ))}
    </div>
  );
}
