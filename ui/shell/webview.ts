// Loaded as its own chunk when the interface size is first applied at start,
// so the main bundle does not carry the web view's size handling.
import { applyZoom } from './appearance';

export function applyInterfaceSize(value: number): Promise<void> {
  return applyZoom(value);
}
