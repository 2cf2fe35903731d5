// Catalogue entries and how one is turned into text: plural objects by the
// language's plural rule, then "{name}" placeholders.

// A plural object is keyed by the plural categories of its language
// ("one", "few", "many", "other", ...).
export type PluralEntry = Readonly<Record<string, string>>;
export type Entry = string | PluralEntry;
export type Catalogue = Readonly<Record<string, Entry>>;
export type Values = Readonly<Record<string, unknown>>;

// Shown as written in every language.
export const NEVER_TRANSLATED: ReadonlySet<string> = new Set([
  'Delete',
  'Delete all',
  'Cancel',
  'Continue',
  'This cannot be undone.',
  'Move to trash',
  'Delete forever',
  'Empty trash',
  'Restore',
  'Restore and reload',
  'Add plugin folder',
  'Install .zip',
  'Remove',
  'Revoke',
  'Unlink folder',
]);

const rulesByLanguage = new Map<string, Intl.PluralRules>();

function pluralRules(language: string): Intl.PluralRules {
  let rules = rulesByLanguage.get(language);
  if (rules === undefined) {
    try {
      rules = new Intl.PluralRules(language);
    } catch {
      // A pack code need not be a tag the platform knows.
      rules = new Intl.PluralRules('en');
    }
    rulesByLanguage.set(language, rules);
  }
  return rules;
}

// The text an entry stands for in `language`, or undefined when the entry
// does not apply: missing, not a text or plural object, a plural object
// without a numeric `count` among the values, or one that has neither the
// selected category nor "other" nor "many".
export function resolveEntry(entry: unknown, language: string, values: Values | undefined): string | undefined {
  if (typeof entry === 'string') {
    return entry;
  }
  if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) {
    return undefined;
  }
  const count = values?.count;
  if (typeof count !== 'number') {
    return undefined;
  }
  const forms = entry as Record<string, unknown>;
  for (const key of [pluralRules(language).select(count), 'other', 'many']) {
    const form = forms[key];
    if (typeof form === 'string') {
      return form;
    }
  }
  return undefined;
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

// Replaces each "{word}" whose word has a value; the others stay as written.
export function fillPlaceholders(text: string, values: Values | undefined): string {
  if (values === undefined) {
    return text;
  }
  return text.replace(PLACEHOLDER, (whole, word: string) => {
    const value = Object.hasOwn(values, word) ? values[word] : undefined;
    return value === undefined ? whole : String(value);
  });
}

// The own entry of a catalogue-like record, ignoring inherited members such
// as "constructor".
export function ownEntry(catalogue: unknown, text: string): unknown {
  if (catalogue === null || typeof catalogue !== 'object' || !Object.hasOwn(catalogue, text)) {
    return undefined;
  }
  return (catalogue as Record<string, unknown>)[text];
}
