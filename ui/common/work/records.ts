// A record as views, filters and boards work on it: the object as the back
// end answered it, with its props parsed once when it was loaded.

// The members of an object these functions read.
export interface WorkObject {
  id: string;
  type: string;
  title: string;
  props: string;
  created_at: number;
  updated_at: number;
  parent_id: string | null;
}

export interface WorkRecord<O extends WorkObject = WorkObject> {
  readonly object: O;
  // The parsed props; an empty object when the text is not a JSON object.
  readonly props: Readonly<Record<string, unknown>>;
}

export function isRecordObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Parses props text; anything but a JSON object reads as {}.
export function parseProps(text: string | null | undefined): Record<string, unknown> {
  if (!text) {
    return {};
  }
  try {
    const parsed: unknown = JSON.parse(text);
    return isRecordObject(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

export function toWorkRecord<O extends WorkObject>(object: O): WorkRecord<O> {
  return { object, props: parseProps(object.props) };
}

export function toWorkRecords<O extends WorkObject>(objects: readonly O[]): WorkRecord<O>[] {
  return objects.map(toWorkRecord);
}

// A props value as text: absent or null is empty, an array its members'
// texts joined by ", ", an object its JSON, anything else as written.
export function valueText(value: unknown): string {
  if (value === undefined || value === null) {
    return '';
  }
  if (typeof value === 'string') {
    return value;
  }
  if (Array.isArray(value)) {
    let joined = '';
    for (let index = 0; index < value.length; index += 1) {
      joined += index === 0 ? valueText(value[index]) : `, ${valueText(value[index])}`;
    }
    return joined;
  }
  if (typeof value === 'object') {
    return JSON.stringify(value);
  }
  return String(value);
}
