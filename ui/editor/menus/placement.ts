// Where the slash and link menus open: at the caret inside the editor body,
// below the caret line when there is room, else above it.

export const MENU_MAX_WIDTH = 420;
export const MENU_MAX_HEIGHT = 288;
export const MENU_MIN_HEIGHT = 140;
const EDGE = 6;
const GAP = 6;

export interface CaretBox {
  // The caret line in body coordinates.
  left: number;
  top: number;
  bottom: number;
  // Room in the window below and above the caret line.
  roomBelow: number;
  roomAbove: number;
}

export interface MenuPlace {
  left: number;
  width: number;
  maxHeight: number;
  // Exactly one of the two is set: the menu's top edge, or (opening above
  // the caret) its bottom edge measured from the body's top.
  top: number | null;
  bottom: number | null;
}

export function menuPlace(caret: CaretBox, body: { width: number; height: number }): MenuPlace {
  const width = Math.min(MENU_MAX_WIDTH, body.width - 2 * EDGE);
  const left = Math.max(EDGE, Math.min(caret.left, body.width - width - EDGE));
  const allowance = Math.min(MENU_MAX_HEIGHT, Math.max(MENU_MIN_HEIGHT, body.height - 2 * EDGE));
  if (caret.roomBelow >= allowance || caret.roomBelow >= caret.roomAbove) {
    return { left, width, maxHeight: allowance, top: caret.bottom + GAP, bottom: null };
  }
  const above = caret.top - GAP;
  return { left, width, maxHeight: Math.max(0, Math.min(allowance, above - EDGE)), top: null, bottom: above };
}
