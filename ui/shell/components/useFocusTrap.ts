import { useEffect, type RefObject } from 'react';

import { trapFocus } from './focus_trap';

// Traps focus in the referenced dialog while `active` holds.
export function useFocusTrap(dialog: RefObject<HTMLElement | null>, active = true): void {
  useEffect(() => {
    const element = dialog.current;
    if (!active || element === null) {
      return undefined;
    }
    return trapFocus(element);
  }, [dialog, active]);
}
