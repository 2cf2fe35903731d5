// Where the selection toolbar goes: 6 px below the selection when more than
// 56 px remain below it in the window, else 46 px above it.

export const BELOW_GAP = 6;
export const ROOM_BELOW = 56;
export const ABOVE_OFFSET = 46;

export function toolbarPosition(selection: { left: number; top: number; bottom: number }, windowHeight: number): { left: number; top: number } {
  const below = windowHeight - selection.bottom > ROOM_BELOW;
  return { left: selection.left, top: below ? selection.bottom + BELOW_GAP : selection.top - ABOVE_OFFSET };
}
