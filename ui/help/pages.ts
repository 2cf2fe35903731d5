// The user manual: the page sources compiled into the interface, their
// chapters in contents order, and the section index the sidebar search reads.
// A page whose source fails to load is left out, with its error on the
// console, so one bad page never takes the others down.

import { helpSections, parseHelpSource, type HelpPageSource, type HelpSection } from './source';
import type { KnowledgePage } from '../plugins/types';

export interface HelpChapter {
  title: string;
  pages: readonly string[];
}

export const HELP_CHAPTERS: readonly HelpChapter[] = [
  { title: 'Getting started', pages: ['getting-started'] },
  { title: 'Writing notes', pages: ['writing-notes'] },
  { title: 'Organising your work', pages: ['containers', 'kinds-of-items'] },
  { title: 'Commands and shortcuts', pages: ['commands-and-shortcuts'] },
  { title: 'Finding things', pages: ['finding-things'] },
  { title: 'Properties and views', pages: ['properties-and-views'] },
  { title: 'Move, export and delete', pages: ['move-export-delete'] },
  {
    title: 'Plugins',
    pages: [
      'plugins',
      'plugin-automations',
      'plugin-calendar',
      'plugin-editor-extensions',
      'plugin-queries',
      'plugin-finance',
      'plugin-import-export',
      'plugin-planning',
      'plugin-properties',
      'plugin-search',
      'plugin-work-models',
      'plugin-themes',
      'plugin-typewriter',
      'plugin-views',
      'plugin-whiteboard',
      'market-plugins',
    ],
  },
  { title: 'Settings', pages: ['settings'] },
];

export const FIRST_HELP_PAGE = 'getting-started';

export interface HelpLibrary {
  // Loaded pages in contents order.
  pages: readonly HelpPageSource[];
  // Every section of those pages, in the same order.
  sections: readonly HelpSection[];
}

// Builds the library from raw sources (file name → text); `report` hears the
// file and error of every source that fails to load.
export function buildHelpLibrary(
  sources: Readonly<Record<string, string>>,
  chapters: readonly HelpChapter[] = HELP_CHAPTERS,
  report: (file: string, error: string) => void = (file, error) => console.error(`${file}: ${error}`),
): HelpLibrary {
  const byId = new Map<string, HelpPageSource>();
  for (const [file, text] of Object.entries(sources)) {
    const parsed = parseHelpSource(text);
    if (parsed.ok) {
      byId.set(parsed.page.id, parsed.page);
    } else {
      report(file, parsed.error);
    }
  }
  const pages = chapters.flatMap((chapter) => chapter.pages.flatMap((id) => byId.get(id) ?? []));
  return { pages, sections: pages.flatMap(helpSections) };
}

const SOURCES = import.meta.glob<string>('./pages/*.md', { query: '?raw', import: 'default', eager: true });

let library: HelpLibrary | null = null;

// The compiled-in manual, read once.
export function helpLibrary(): HelpLibrary {
  library ??= buildHelpLibrary(SOURCES);
  return library;
}

// The page with `id`; an unknown id gives the first page.
export function helpPage(id: string): HelpPageSource | null {
  const { pages } = helpLibrary();
  return pages.find((page) => page.id === id) ?? pages.find((page) => page.id === FIRST_HELP_PAGE) ?? pages[0] ?? null;
}

// The pages as the plugins' knowledge provider hands them over: keywords as
// the page's own space-separated text, the plugin id when a page has one.
export function helpPagesForKnowledge(): KnowledgePage[] {
  return helpLibrary().pages.map((page) => ({
    id: page.id,
    title: page.title,
    keywords: page.keywords.join(' '),
    body: page.body,
    ...(page.plugin === null ? {} : { pluginId: page.plugin }),
  }));
}
