// Help page sources: the front matter, heading slugs and the sections the
// search index is made of. Pure functions, no DOM.

export interface HelpPageSource {
  id: string;
  title: string;
  keywords: string[];
  // The id of the built-in plugin the page documents, when it documents one.
  plugin: string | null;
  body: string;
}

export interface HelpSection {
  pageId: string;
  pageTitle: string;
  heading: string;
  slug: string;
  text: string;
  keywords: string;
}

export const MISSING_FRONT_MATTER = 'help: missing front matter';
export const FRONT_MATTER_KEYS = 'help: front matter needs id, title, keywords';

const FRONT_MATTER_FENCE = '---';
const CODE_FENCE = '```';
const SECTION_HEADING = /^(#{1,3}) (.*)$/;

// Reads a page source; answers the page or one of the two error texts.
export function parseHelpSource(source: string): { ok: true; page: HelpPageSource } | { ok: false; error: string } {
  const lines = source.split(/\r?\n/);
  if (lines[0] !== FRONT_MATTER_FENCE) {
    return { ok: false, error: MISSING_FRONT_MATTER };
  }
  const close = lines.indexOf(FRONT_MATTER_FENCE, 1);
  if (close < 0) {
    return { ok: false, error: MISSING_FRONT_MATTER };
  }
  const fields = new Map<string, string>();
  for (const line of lines.slice(1, close)) {
    const colon = line.indexOf(':');
    if (colon >= 0) {
      fields.set(line.slice(0, colon).trim(), line.slice(colon + 1).trim());
    }
  }
  const id = fields.get('id') ?? '';
  const title = fields.get('title') ?? '';
  const keywords = fields.get('keywords') ?? '';
  if (id === '' || title === '' || keywords === '') {
    return { ok: false, error: FRONT_MATTER_KEYS };
  }
  const plugin = fields.get('plugin') ?? '';
  return {
    ok: true,
    page: {
      id,
      title,
      keywords: keywords.split(/\s+/).filter((word) => word !== ''),
      plugin: plugin === '' ? null : plugin,
      body: lines.slice(close + 1).join('\n').replace(/^\s+/, ''),
    },
  };
}

// The body of a page source; empty when the source does not parse.
export function helpBody(source: string): string {
  const parsed = parseHelpSource(source);
  return parsed.ok ? parsed.page.body : '';
}

// A heading's bare slug: lower-cased, only a-z, 0-9 and blanks kept,
// trimmed, blank runs as single hyphens.
export function slugOf(heading: string): string {
  return heading
    .toLowerCase()
    .replace(/[^a-z0-9 ]/g, '')
    .trim()
    .replace(/ +/g, '-');
}

// Slugs of one page in order: the second and later uses of a slug get
// "-2", "-3" and so on, so every heading of a page has its own id.
export function createSlugger(): (heading: string) => string {
  const seen = new Map<string, number>();
  return (heading) => {
    const slug = slugOf(heading);
    const uses = (seen.get(slug) ?? 0) + 1;
    seen.set(slug, uses);
    return uses === 1 ? slug : `${slug}-${uses}`;
  };
}

// The sections of a page: the page itself first, then one per level 1 to 3
// heading outside fenced code; every other line joins the current section.
export function helpSections(page: HelpPageSource): HelpSection[] {
  const keywords = page.keywords.join(' ');
  const make = (heading: string, slug: string): HelpSection => ({ pageId: page.id, pageTitle: page.title, heading, slug, text: '', keywords });
  const sections = [make(page.title, '')];
  const texts: string[][] = [[]];
  const slug = createSlugger();
  let fenced = false;
  for (const line of page.body.split('\n')) {
    if (line.startsWith(CODE_FENCE)) {
      fenced = !fenced;
    }
    const heading = fenced ? null : SECTION_HEADING.exec(line);
    if (heading === null) {
      texts[texts.length - 1]!.push(line);
      continue;
    }
    const text = heading[2]!.trim();
    sections.push(make(text, slug(text)));
    texts.push([]);
  }
  return sections.map((section, i) => ({ ...section, text: texts[i]!.join('\n').trim() }));
}
