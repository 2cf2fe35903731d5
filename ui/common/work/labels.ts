// How statuses, priorities, type names and props keys are shown. `t` is the
// caller's translation function (the plugin's `i18n.t`, or the page's).
export type Translate = (text: string, values?: Record<string, unknown>) => string;

const identity: Translate = (text) => text;

// "-" and "_" become spaces, a space goes between a lower-case letter or
// digit and a following capital, and the first letter is capitalised:
// "in-progress" → "In progress", "targetDate" → "Target Date".
export function humanize(text: string): string {
  const spaced = text.replace(/[-_]/g, ' ').replace(/([a-z0-9])([A-Z])/g, '$1 $2');
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

// The label of a status value (compared ignoring case).
export function statusLabel(value: string, t: Translate = identity): string {
  switch (value.toLowerCase()) {
    case 'open':
      return t('Open (status)').replace(/ \(status\)$/, '');
    case 'todo':
      return t('To do');
    case 'review':
      return t('In review');
    default:
      return t(humanize(value));
  }
}

const TRANSLATED_WORDS: ReadonlySet<string> = new Set(['low', 'medium', 'high', 'urgent', 'backlog', 'assigned']);

// The label of a type name, priority or props key in views: the part after
// the last ".", "Untitled" when empty.
export function viewLabel(text: string, t: Translate = identity): string {
  const last = text.slice(text.lastIndexOf('.') + 1);
  if (last === '') {
    return t('Untitled');
  }
  const lower = last.toLowerCase();
  if (lower === 'todo') {
    return t('To do');
  }
  if (lower === 'review') {
    return t('In review');
  }
  if (TRANSLATED_WORDS.has(lower)) {
    return t(humanize(lower));
  }
  return humanize(last);
}

// The label of a type name wherever views name a type (type pickers, the
// Type column, the create form): the view label, looked up, so a type the
// interface has words for ("task" → "Task") reads in the user's language;
// a type it has none for reads as written.
export function typeLabel(type: string, t: Translate = identity): string {
  return t(viewLabel(type));
}
