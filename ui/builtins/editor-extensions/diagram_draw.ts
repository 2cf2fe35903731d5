// Drawing diagrams from their text: a cache of drawn SVG texts (the 64 most
// recently used, by configuration and source) and a queue that draws one
// diagram at a time with the lazily loaded renderer.
import type { DiagramSetup } from './diagram_config';

// The part of the renderer the drawer uses.
export interface DiagramRenderer {
  initialize(config: Record<string, unknown>): void;
  render(id: string, text: string): Promise<{ svg: string }>;
}

export type RendererLoader = () => Promise<DiagramRenderer>;

export const CACHE_LIMIT = 64;
export const ELEMENT_PREFIX = 'corvane-mermaid-';

// Least recently used first; a hit moves the entry to the end.
export class DiagramCache<T = string> {
  private readonly entries = new Map<string, T>();

  constructor(private readonly limit = CACHE_LIMIT) {}

  get(key: string): T | undefined {
    const svg = this.entries.get(key);
    if (svg !== undefined) {
      this.entries.delete(key);
      this.entries.set(key, svg);
    }
    return svg;
  }

  set(key: string, svg: T): void {
    this.entries.delete(key);
    this.entries.set(key, svg);
    while (this.entries.size > this.limit) {
      this.entries.delete(this.entries.keys().next().value as string);
    }
  }

  get size(): number {
    return this.entries.size;
  }
}

export function cacheKey(setup: DiagramSetup, source: string): string {
  return `${JSON.stringify(setup.config)}\n${source}`;
}

const SVG_OPEN = /^(\s*<svg\b)([^>]*)>/;
const STYLE_ATTRIBUTE = /\sstyle="([^"]*)"/;

// The SVG text with `colour` as its root's background colour.
export function withBackground(svg: string, colour: string | null): string {
  if (colour === null) {
    return svg;
  }
  const open = SVG_OPEN.exec(svg);
  if (open === null) {
    return svg;
  }
  const attributes = open[2];
  const style = STYLE_ATTRIBUTE.exec(attributes);
  const next =
    style === null
      ? `${attributes} style="background-color: ${colour};"`
      : attributes.replace(STYLE_ATTRIBUTE, () => ` style="${style[1].replace(/;?\s*$/, ';')} background-color: ${colour};"`);
  return `${open[1]}${next}>${svg.slice(open[0].length)}`;
}

export class DiagramDrawer {
  readonly cache = new DiagramCache();
  private renderer: Promise<DiagramRenderer> | null = null;
  private queue: Promise<unknown> = Promise.resolve();
  private counter = 0;

  constructor(
    private readonly load: RendererLoader,
    private readonly doc: Document | null,
  ) {}

  // The renderer, loaded on first use; a failed load is tried again next time.
  private loaded(): Promise<DiagramRenderer> {
    this.renderer ??= this.load().catch((error: unknown) => {
      this.renderer = null;
      throw error;
    });
    return this.renderer;
  }

  // The SVG text of `source` drawn with `setup` when it is cached.
  drawn(source: string, setup: DiagramSetup): string | undefined {
    return this.cache.get(cacheKey(setup, source));
  }

  // The SVG text of `source` drawn with `setup`.
  draw(source: string, setup: DiagramSetup): Promise<string> {
    const key = cacheKey(setup, source);
    const hit = this.cache.get(key);
    if (hit !== undefined) {
      return Promise.resolve(hit);
    }
    const job = this.queue.then(async () => {
      // The same diagram may have been drawn while this one waited.
      const drawn = this.cache.get(key);
      if (drawn !== undefined) {
        return drawn;
      }
      const renderer = await this.loaded();
      renderer.initialize({ ...setup.config, startOnLoad: false, securityLevel: 'strict', suppressErrorRendering: true });
      const id = `${ELEMENT_PREFIX}${this.counter++}`;
      let svg: string;
      try {
        svg = (await renderer.render(id, source)).svg;
      } catch (error) {
        this.doc?.getElementById(`d${id}`)?.remove();
        throw error;
      }
      svg = withBackground(svg, setup.background);
      this.cache.set(key, svg);
      return svg;
    });
    this.queue = job.catch(() => undefined);
    return job;
  }
}

let page: DiagramDrawer | null = null;

// The page's drawer: its cache lives as long as the page.
export function pageDrawer(): DiagramDrawer {
  page ??= new DiagramDrawer(
    () => import('mermaid').then((module) => module.default as unknown as DiagramRenderer),
    typeof document === 'undefined' ? null : document,
  );
  return page;
}
