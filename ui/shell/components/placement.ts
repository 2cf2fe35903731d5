// Where a floating panel goes against its anchor: below when it fits there
// or when there is at least as much room below as above, else above; kept
// inside the window with a margin, and given a maximum height when it would
// run past the bottom.

export const POPOVER_MARGIN = 8;
// Room kept between a height-capped panel and the bottom margin.
const BOTTOM_SLACK = 4;
export const MIN_PANEL_HEIGHT = 64;
// What an unmeasured panel counts as (before its first layout).
export const UNMEASURED_PANEL_SIZE = 240;

export interface AnchorBox {
  top: number;
  bottom: number;
  left: number;
  // Unknown (0) for an anchor that has no layout yet.
  width: number;
}

export interface PanelSize {
  width: number;
  height: number;
}

export interface Viewport {
  width: number;
  height: number;
}

export type PopoverSide = 'bottom' | 'top';

export interface PanelPlacement {
  top: number;
  left: number;
  minWidth: number;
  // null when the panel fits below its top.
  maxHeight: number | null;
  side: PopoverSide;
}

function clampStart(start: number, size: number, extent: number): number {
  // A panel larger than the window sticks to the margin.
  return Math.max(POPOVER_MARGIN, Math.min(start, extent - size - POPOVER_MARGIN));
}

// REQUIRES: viewport sizes are the window's inner sizes; `panel` is null
// before the panel was measured.
export function placePanel(anchor: AnchorBox, panel: PanelSize | null, viewport: Viewport): PanelPlacement {
  const anchorWidth = anchor.width > 0 ? anchor.width : UNMEASURED_PANEL_SIZE;
  const height = panel?.height ?? UNMEASURED_PANEL_SIZE;
  const width = panel?.width ?? anchorWidth;

  const roomBelow = viewport.height - anchor.bottom - POPOVER_MARGIN;
  const roomAbove = anchor.top - POPOVER_MARGIN;
  const side: PopoverSide = roomBelow >= height || roomBelow >= roomAbove ? 'bottom' : 'top';

  const top = clampStart(side === 'bottom' ? anchor.bottom : anchor.top - height, height, viewport.height);
  const left = clampStart(anchor.left, width, viewport.width);
  const roomFromTop = viewport.height - top - POPOVER_MARGIN - BOTTOM_SLACK;
  const maxHeight = roomFromTop < height ? Math.max(roomFromTop, MIN_PANEL_HEIGHT) : null;
  return { top, left, minWidth: anchor.width, maxHeight, side };
}
