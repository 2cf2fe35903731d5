// Geometry of the virtualised tree: rows have a fixed height, so which rows
// show and where a row sits follow from its index alone, without measuring
// the DOM.
export const ROW_HEIGHT = 30;
export const COMPACT_ROW_HEIGHT = 26;
export const INDENT_PX = 14;

// Rows rendered beyond each edge so that a fast scroll does not show a gap
// before the next render.
const DEFAULT_OVERSCAN = 8;

// The rows to render, [start, end), clamped to [0, count].
export function visibleSlice(
  scrollTop: number,
  viewportHeight: number,
  rowHeight: number,
  count: number,
  overscan: number = DEFAULT_OVERSCAN,
): { start: number; end: number } {
  if (count <= 0 || rowHeight <= 0) {
    return { start: 0, end: 0 };
  }
  const top = Math.max(0, scrollTop);
  const first = Math.floor(top / rowHeight);
  const last = Math.ceil((top + Math.max(0, viewportHeight)) / rowHeight);
  const start = Math.min(count, Math.max(0, first - overscan));
  const end = Math.min(count, Math.max(start, last + overscan));
  return { start, end };
}

// The scrollTop that brings row `index` wholly into view by the smallest
// change: its top edge when it lies above, its bottom edge when below. A
// viewport lower than a row aligns the row's top. Null when it shows already.
export function revealScrollTop(index: number, rowHeight: number, scrollTop: number, viewportHeight: number): number | null {
  const rowTop = index * rowHeight;
  const rowBottom = rowTop + rowHeight;
  if (rowTop < scrollTop || viewportHeight < rowHeight) {
    return rowTop === scrollTop ? null : rowTop;
  }
  if (rowBottom > scrollTop + viewportHeight) {
    return rowBottom - viewportHeight;
  }
  return null;
}
