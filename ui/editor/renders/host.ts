// The render host: draws the renders of code blocks whose language has a
// registered renderer (diagrams, comparisons, live lists) into the editor's
// code blocks. The editor calls `decorate` after every rebuild and when its
// decorate nonce changes; `codeChanged` redraws a block after a pause in
// typing inside it.
//
// A pass draws only blocks whose language, source or renderer changed, so a
// rebuild that leaves the code blocks alone does no render work. A refresh
// pass (the workspace changed) also draws non-persistent renders again: they
// show live data. A persistent render whose block was rebuilt with the same
// language, source and renderer moves into the new block instead of drawing
// again. A render belongs to the object it was drawn for: when the editor
// shows another object, even an identical block draws again (a render may
// read the object it sits in).

import type { DecorateApi } from '../surface/MarkdownEditor';
import { blockCode } from '../code/tools';
import { dispose as disposeResult } from '../../shell/plugins/PluginMount';

export interface CodeRenderer {
  pluginId: string;
  language: string;
  render: (call: RenderCall) => unknown;
  persistent: boolean;
  // The owning plugin's context.
  context: Record<string, unknown>;
}

export interface RenderTheme {
  mode: 'paper' | 'night';
  // The page's computed value of a style variable.
  token(name: string): string;
}

// What a renderer is called with.
export interface RenderCall {
  container: HTMLElement;
  language: string;
  source: string;
  objectId: string | null;
  plugin: Record<string, unknown>;
  theme: RenderTheme;
  readOnly: boolean;
  // Replaces the block's code; false when the block changed since the
  // render was drawn or the text would end the block early.
  updateSource(text: unknown): boolean;
}

export interface RenderHostOptions {
  // The renderer of each language (the first registration in plugin order),
  // only for plugins that have a context.
  renderers(): ReadonlyMap<string, CodeRenderer>;
  objectId(): string | null;
  theme(doc: Document): RenderTheme;
}

export const RENDER_CLASS = 'core-code-render';
export const READY_CLASS = 'nq-ready';
// A pause in typing inside a rendered block after which it draws again.
export const REDRAW_AFTER_EDIT_MS = 400;
const FENCE_LINE = /^```/m;

interface Drawn {
  pre: HTMLElement;
  area: HTMLElement;
  language: string;
  source: string;
  renderer: CodeRenderer;
  objectId: string | null;
  result: unknown;
  watcher: MutationObserver | null;
}

function sameRenderer(a: CodeRenderer, b: CodeRenderer): boolean {
  return a.render === b.render && a.pluginId === b.pluginId;
}

export function languageOf(pre: Element): string {
  return (pre.getAttribute('data-lang') ?? '').trim().toLowerCase();
}

export class RenderHost {
  private readonly drawn = new Map<HTMLElement, Drawn>();
  private api: DecorateApi | null = null;
  private region: HTMLElement | null = null;
  private readonly waiting = new Map<HTMLElement, ReturnType<typeof setTimeout>>();

  constructor(private readonly options: RenderHostOptions) {}

  readonly decorate = (region: HTMLElement, api: DecorateApi): void => {
    this.api = api;
    this.region = region;
    const renderers = this.options.renderers();
    if (api.changed !== null) {
      // After an edit: only the blocks it built and the ones gone.
      const orphans = this.gone(api.changed.gone);
      for (const pre of api.changed.built) {
        this.visit(pre, renderers, api, orphans);
      }
      for (const record of orphans) {
        this.drop(record);
      }
      return;
    }
    const orphans = this.orphans(region);
    const seen = new Set<HTMLElement>();
    for (const pre of Array.from(region.querySelectorAll<HTMLElement>('pre.core-code-block'))) {
      if (this.visit(pre, renderers, api, orphans)) {
        seen.add(pre);
      }
    }
    for (const record of Array.from(this.drawn.values())) {
      if (!seen.has(record.pre)) {
        this.drop(record);
      }
    }
  };

  // A change inside a code block: a rendered one draws again after a pause.
  readonly codeChanged = (block: HTMLElement): void => {
    if (!this.drawn.has(block) && !this.options.renderers().has(languageOf(block))) {
      return;
    }
    const before = this.waiting.get(block);
    if (before !== undefined) {
      clearTimeout(before);
    }
    this.waiting.set(
      block,
      setTimeout(() => {
        this.waiting.delete(block);
        const api = this.api;
        if (api !== null && this.region !== null && this.region.contains(block)) {
          this.visit(block, this.options.renderers(), { ...api, refresh: false }, []);
        }
      }, REDRAW_AFTER_EDIT_MS),
    );
  };

  // Whether a refresh pass would draw anything: a live (non-persistent)
  // render is shown, a render is out of place or drawn for another object, or
  // a block of a language with a renderer has none yet (a refresh tries again).
  refreshWanted(): boolean {
    const region = this.region;
    if (region === null) {
      return false;
    }
    const objectId = this.options.objectId();
    for (const record of this.drawn.values()) {
      if (!record.renderer.persistent || record.area.parentNode !== record.pre || !region.contains(record.pre) || record.objectId !== objectId) {
        return true;
      }
    }
    const renderers = this.options.renderers();
    if (renderers.size === 0) {
      return false;
    }
    for (const pre of Array.from(region.querySelectorAll<HTMLElement>('pre.core-code-block'))) {
      if (!this.drawn.has(pre) && renderers.has(languageOf(pre))) {
        return true;
      }
    }
    return false;
  }

  dispose(): void {
    for (const timer of this.waiting.values()) {
      clearTimeout(timer);
    }
    this.waiting.clear();
    for (const record of Array.from(this.drawn.values())) {
      this.drop(record);
    }
  }

  // The renders of blocks gone from the region: non-persistent ones are
  // disposed, persistent ones are answered (a rebuilt block may take one over).
  private gone(blocks: readonly HTMLElement[]): Drawn[] {
    const out: Drawn[] = [];
    for (const pre of blocks) {
      const record = this.drawn.get(pre);
      if (record === undefined) {
        continue;
      }
      if (record.renderer.persistent) {
        out.push(record);
      } else {
        this.drop(record);
      }
    }
    return out;
  }

  // Persistent renders whose block is no longer in the region.
  private orphans(region: HTMLElement): Drawn[] {
    const out: Drawn[] = [];
    for (const record of this.drawn.values()) {
      if (record.renderer.persistent && !region.contains(record.pre)) {
        out.push(record);
      }
    }
    return out;
  }

  // Brings one block's render up to date; tells whether it has one.
  private visit(pre: HTMLElement, renderers: ReadonlyMap<string, CodeRenderer>, api: DecorateApi, orphans: Drawn[]): boolean {
    const language = languageOf(pre);
    const renderer = renderers.get(language);
    const old = this.drawn.get(pre);
    if (renderer === undefined) {
      if (old !== undefined) {
        this.drop(old);
      }
      return false;
    }
    const source = blockCode(pre);
    const objectId = this.options.objectId();
    if (
      old !== undefined &&
      old.area.parentNode === pre &&
      old.language === language &&
      old.source === source &&
      old.objectId === objectId &&
      sameRenderer(old.renderer, renderer) &&
      !(api.refresh && !renderer.persistent)
    ) {
      return true;
    }
    if (old !== undefined) {
      this.drop(old);
    }
    const index = orphans.findIndex((o) => o.language === language && o.source === source && o.objectId === objectId && sameRenderer(o.renderer, renderer));
    if (index >= 0) {
      const [adopted] = orphans.splice(index, 1);
      this.drawn.delete(adopted.pre);
      adopted.pre = pre;
      pre.appendChild(adopted.area);
      this.drawn.set(pre, adopted);
      api.markRender(pre);
      return true;
    }
    return this.draw(pre, language, source, renderer, objectId, api);
  }

  private draw(pre: HTMLElement, language: string, source: string, renderer: CodeRenderer, objectId: string | null, api: DecorateApi): boolean {
    const doc = pre.ownerDocument;
    const area = doc.createElement('div');
    area.className = RENDER_CLASS;
    area.setAttribute('contenteditable', 'false');
    area.setAttribute('data-corvane-plugin', renderer.pluginId);
    pre.appendChild(area);
    const record: Drawn = { pre, area, language, source, renderer, objectId, result: undefined, watcher: null };
    try {
      record.result = renderer.render({
        container: area,
        language,
        source,
        objectId,
        plugin: renderer.context,
        theme: this.options.theme(doc),
        readOnly: api.readOnly,
        updateSource: (text) => this.updateSource(record, text),
      });
    } catch {
      area.remove();
      return false;
    }
    this.drawn.set(pre, record);
    // A render that becomes ready later hides the block's code then.
    const MO = doc.defaultView?.MutationObserver;
    if (MO !== undefined) {
      record.watcher = new MO(() => this.api?.markRender(record.pre));
      record.watcher.observe(area, { attributes: true, attributeFilter: ['class'] });
    }
    api.markRender(pre);
    return true;
  }

  private updateSource(record: Drawn, text: unknown): boolean {
    const api = this.api;
    if (api === null || api.readOnly || typeof text !== 'string' || this.drawn.get(record.pre) !== record) {
      return false;
    }
    if (blockCode(record.pre) !== record.source || FENCE_LINE.test(text)) {
      return false;
    }
    const before = record.source;
    // Remembered first: the editor rebuilds the block and runs a pass at once.
    record.source = text;
    if (!api.updateSource(record.pre, text)) {
      record.source = before;
      return false;
    }
    return true;
  }

  private drop(record: Drawn): void {
    if (this.drawn.get(record.pre) === record) {
      this.drawn.delete(record.pre);
    }
    record.watcher?.disconnect();
    disposeResult(record.result);
    record.area.remove();
    if (record.pre.isConnected) {
      this.api?.markRender(record.pre);
    }
  }
}
