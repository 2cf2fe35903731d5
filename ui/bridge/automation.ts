// In automation mode (the program started with --automation for WebDriver)
// the page exposes one global through which end-to-end tests seed and check
// data. It exists in no other mode.
import { automationMode, invoke, listen } from './index';

export const TEST_GLOBAL = '__CORVANE_TEST__';

export interface TestGlobal {
  invoke: typeof invoke;
  listen: typeof listen;
}

export function installTestGlobal(target: Record<string, unknown>, enabled: boolean = automationMode()): boolean {
  if (!enabled) {
    return false;
  }
  const api: TestGlobal = Object.freeze({ invoke, listen });
  Object.defineProperty(target, TEST_GLOBAL, { value: api, enumerable: false, configurable: false, writable: false });
  return true;
}
