import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';

import './components.css';
import { placePanel, type PanelPlacement } from './placement';

export const POPOVER_LAYER_ID = 'nb-popover-layer';

// The one element every floating panel is rendered into, appended to the
// body on first use and again when something removed it.
export function popoverLayer(): HTMLElement {
  let layer = document.getElementById(POPOVER_LAYER_ID);
  if (layer === null) {
    layer = document.createElement('div');
    layer.id = POPOVER_LAYER_ID;
    document.body.appendChild(layer);
  }
  return layer;
}

function samePlacement(a: PanelPlacement | null, b: PanelPlacement): boolean {
  return a !== null && a.top === b.top && a.left === b.left && a.minWidth === b.minWidth && a.maxHeight === b.maxHeight && a.side === b.side;
}

export interface PopoverProps {
  anchor: RefObject<HTMLElement | null>;
  className: string;
  children: ReactNode;
  id?: string;
  role?: string;
  ariaLabel?: string;
  // A pointer press outside the anchor and the panel.
  onOutsidePress?: () => void;
}

// A panel placed against its anchor in the popover layer; rendered only
// while mounted (callers mount it when open).
export function Popover({ anchor, className, children, id, role, ariaLabel, onOutsidePress }: PopoverProps) {
  const panel = useRef<HTMLDivElement>(null);
  const [placement, setPlacement] = useState<PanelPlacement | null>(null);
  const outside = useRef(onOutsidePress);
  outside.current = onOutsidePress;

  // Measured after every render too, since the content may change size.
  useLayoutEffect(() => {
    const element = anchor.current;
    const box = panel.current;
    if (element === null) {
      return;
    }
    const rect = element.getBoundingClientRect();
    // scrollHeight: the content's own height, also while a max height cuts it.
    const size = box !== null && box.offsetHeight > 0 ? { width: box.offsetWidth, height: box.scrollHeight } : null;
    const next = placePanel(
      { top: rect.top, bottom: rect.bottom, left: rect.left, width: rect.width },
      size,
      { width: window.innerWidth, height: window.innerHeight },
    );
    setPlacement((previous) => (samePlacement(previous, next) ? previous : next));
  });

  useLayoutEffect(() => {
    const place = () => setPlacement((previous) => (previous === null ? previous : { ...previous }));
    const press = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target !== null && !anchor.current?.contains(target) && !panel.current?.contains(target)) {
        outside.current?.();
      }
    };
    // Capture: a scroll of any inner scroller moves the anchor too.
    window.addEventListener('scroll', place, true);
    window.addEventListener('resize', place);
    document.addEventListener('pointerdown', press, true);
    return () => {
      window.removeEventListener('scroll', place, true);
      window.removeEventListener('resize', place);
      document.removeEventListener('pointerdown', press, true);
    };
  }, [anchor]);

  const style =
    placement === null
      ? { visibility: 'hidden' as const, top: 0, left: 0 }
      : {
          top: placement.top,
          left: placement.left,
          minWidth: placement.minWidth,
          maxHeight: placement.maxHeight ?? undefined,
        };
  const side = placement === null ? '' : ` nb-popover-${placement.side}`;
  return createPortal(
    <div ref={panel} id={id} role={role} aria-label={ariaLabel} className={`nb-popover ${className}${side}`} style={style}>
      {children}
    </div>,
    popoverLayer(),
  );
}
