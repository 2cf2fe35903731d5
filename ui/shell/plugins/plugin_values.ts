// Plugin registrations are plugin objects: any member may be a getter that
// throws or a value of the wrong kind. The shell reads them only through here.

// The member as text; `fallback` (the registration id) when it is not text
// or reading it throws.
export function readText(registration: Record<string, unknown>, key: string, fallback: string): string {
  try {
    const value = registration[key];
    if (typeof value === 'string') {
      return value;
    }
    return typeof value === 'number' ? String(value) : fallback;
  } catch {
    return fallback;
  }
}

// The member when it is a function, else null (a throwing getter too).
export function readFunction<T extends (...args: never[]) => unknown>(registration: Record<string, unknown>, key: string): T | null {
  try {
    const value = registration[key];
    return typeof value === 'function' ? (value as T) : null;
  } catch {
    return null;
  }
}

// The member as-is, or undefined when reading it throws.
export function readValue(registration: Record<string, unknown>, key: string): unknown {
  try {
    return registration[key];
  } catch {
    return undefined;
  }
}

// The registration's id as text ("" when unreadable).
export function registrationId(registration: Record<string, unknown>): string {
  return readText(registration, 'id', '');
}
