// The `mermaid` code-block render: the diagram, drawn with the current
// settings in the page's mode, then its action bar (full-screen viewer,
// Copy image, SVG and PNG saves). It draws again when the page's look or the
// diagram settings change. On failure the message shows and the code stays.
import type { RenderCall } from '../../editor/renders/host';
import { diagramSetup, type DiagramSetup, type PageLook } from './diagram_config';
import { DiagramCache, pageDrawer, type DiagramDrawer } from './diagram_draw';
import { parseColour, type Rgba } from './colour';
import { readSettings, type SettingsStorage } from './settings';
import { bytesBase64, declaredViewBox, fileSvg, nearestBackground, pngBlob, svgElement, utf8Base64 } from './svg_tools';
import { openViewer } from './viewer';

export const SETTINGS_EVENT = 'corvane:diagram-settings';
export const COPIED_MS = 1_200;
const LOOK_ATTRIBUTES = ['class', 'style', 'data-corvane-theme', 'data-corvane-mode'];

type Translate = (text: string, values?: Record<string, unknown>) => string;

// What the render uses of the plugin context.
export interface DiagramPlugin {
  storage: Pick<SettingsStorage, 'get'>;
  i18n: { t: Translate };
  ui: {
    notice(message: string): unknown;
    exportBinaryAs(name: string, base64: string, mime?: string): Promise<string | null>;
  };
}

// Resolves any CSS colour through a probe element.
function resolver(doc: Document): (text: string) => Rgba | null {
  return (text) => {
    const probe = doc.createElement('span');
    probe.style.color = text;
    if (probe.style.color === '') {
      return null;
    }
    probe.style.display = 'none';
    doc.body.appendChild(probe);
    const colour = parseColour(getComputedStyle(probe).color);
    probe.remove();
    return colour;
  };
}

function lookKey(root: Element): string {
  return LOOK_ATTRIBUTES.map((name) => root.getAttribute(name) ?? '').join('\n');
}

// Style variables read once per look of the page: reading computed style
// after the editor changed the page makes the engine restyle it, once per
// diagram otherwise.
let tokens: { doc: Document; key: string; values: Map<string, string> } | null = null;

export function pageLook(doc: Document): PageLook {
  const root = doc.documentElement;
  const key = lookKey(root);
  if (tokens === null || tokens.doc !== doc || tokens.key !== key) {
    tokens = { doc, key, values: new Map() };
  }
  const values = tokens.values;
  return {
    night: root.getAttribute('data-corvane-mode') === 'dark' || root.classList.contains('core-night'),
    token: (name) => {
      let value = values.get(name);
      if (value === undefined) {
        value = getComputedStyle(root).getPropertyValue(name);
        values.set(name, value);
      }
      return value;
    },
    resolve: resolver(doc),
  };
}

// Cleaned SVG elements of recently drawn texts: a copy is cheaper than
// parsing and cleaning the text again, and an element no render shows any
// more (its note was closed) is cheaper still.
const parsed = new DiagramCache<SVGSVGElement>();

interface DrawnDiagram {
  svg: SVGSVGElement;
  setup: DiagramSetup;
}

// An SVG element of drawn text that is not in the page: the remembered one
// when no render shows it, else a copy of it.
function pictureOf(doc: Document, text: string): SVGSVGElement {
  let svg = parsed.get(text);
  if (svg === undefined || svg.ownerDocument !== doc) {
    const fresh = svgElement(doc, text);
    if (fresh === null) {
      throw new Error('no picture');
    }
    parsed.set(text, fresh);
    svg = fresh;
  }
  return svg.isConnected ? (svg.cloneNode(true) as SVGSVGElement) : svg;
}

function setupOf(doc: Document, source: string, night: boolean, storage: DiagramPlugin['storage']): DiagramSetup {
  return diagramSetup(source, night, readSettings(storage), pageLook(doc));
}

// Draws `source` as an SVG element for night or not, with the settings.
export async function drawDiagram(
  doc: Document,
  source: string,
  night: boolean,
  storage: DiagramPlugin['storage'],
  drawer: DiagramDrawer = pageDrawer(),
): Promise<DrawnDiagram> {
  const setup = setupOf(doc, source, night, storage);
  return { svg: pictureOf(doc, await drawer.draw(source, setup)), setup };
}

// The same at once when the drawer has it cached; null otherwise.
function cachedDiagram(doc: Document, source: string, night: boolean, storage: DiagramPlugin['storage'], drawer: DiagramDrawer): DrawnDiagram | null {
  const setup = setupOf(doc, source, night, storage);
  const text = drawer.drawn(source, setup);
  if (text === undefined) {
    return null;
  }
  try {
    return { svg: pictureOf(doc, text), setup };
  } catch {
    return null;
  }
}

// A plain number of pixels ("218", "218px"); null for anything else.
function pixels(text: string | null): number | null {
  const match = /^\s*(\d+(?:\.\d+)?)(?:px)?\s*$/.exec(text ?? '');
  return match === null ? null : Number(match[1]);
}

// The SVG in a frame sized from its view box alone (as wide as the SVG may
// be, its height from the view box's proportions), so a diagram out of view
// is neither laid out nor painted until it comes near; an SVG without a view
// box goes in as it is.
export function framed(doc: Document, svg: SVGSVGElement): Element {
  const box = declaredViewBox(svg);
  if (box === null) {
    return svg;
  }
  const frame = doc.createElement('div');
  frame.className = 'core-mermaid-frame';
  frame.style.aspectRatio = `${box.width} / ${box.height}`;
  const width = pixels(svg.style.maxWidth) ?? pixels(svg.getAttribute('width'));
  if (width !== null) {
    frame.style.maxWidth = `${width}px`;
  }
  frame.appendChild(svg);
  return frame;
}

export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function actionButton(doc: Document, label: string, title: string, run: (button: HTMLButtonElement) => void): HTMLButtonElement {
  const button = doc.createElement('button');
  button.type = 'button';
  button.className = 'core-mermaid-action';
  button.textContent = label;
  button.title = title;
  // Pressing a button leaves the caret where it is.
  button.addEventListener('mousedown', (event) => event.preventDefault());
  button.addEventListener('click', (event) => {
    event.preventDefault();
    event.stopPropagation();
    run(button);
  });
  return button;
}

function actionBar(doc: Document, element: HTMLElement, svg: SVGSVGElement, plugin: DiagramPlugin): HTMLElement {
  const t = plugin.i18n.t;
  const fail = (error: unknown) => void plugin.ui.notice(t('Diagram: {message}', { message: errorMessage(error) }));
  const bar = doc.createElement('div');
  bar.className = 'core-mermaid-actions';
  const png = () => pngBlob(doc, svg, nearestBackground(element));
  bar.append(
    actionButton(doc, t('Expand'), t('Full screen — scroll to zoom, drag to move'), () => openViewer(doc, svg, t)),
    actionButton(doc, t('Copy image'), t('Copy as a PNG picture, ready to paste into mail or a document'), (button) => {
      try {
        // The promise goes in inside the click, which keeps the user's activation.
        const item = new ClipboardItem({ 'image/png': png() });
        navigator.clipboard.write([item]).then(() => {
          button.textContent = t('Copied');
          setTimeout(() => {
            button.textContent = t('Copy image');
          }, COPIED_MS);
        }, fail);
      } catch (error) {
        fail(error);
      }
    }),
    actionButton(doc, 'SVG', t('Save as SVG…'), () => {
      plugin.ui.exportBinaryAs('diagram.svg', utf8Base64(fileSvg(svg)), 'image/svg+xml').catch(fail);
    }),
    actionButton(doc, 'PNG', t('Save as PNG…'), () => {
      png()
        .then(async (blob) => plugin.ui.exportBinaryAs('diagram.png', bytesBase64(new Uint8Array(await blob.arrayBuffer())), 'image/png'))
        .catch(fail);
    }),
  );
  return bar;
}

export function renderDiagram(call: RenderCall, drawer: DiagramDrawer = pageDrawer()): { dispose(): void } {
  const { container, source } = call;
  const plugin = call.plugin as unknown as DiagramPlugin;
  const doc = container.ownerDocument;
  const element = doc.createElement('div');
  element.className = 'core-mermaid-diagram';
  container.appendChild(element);
  let disposed = false;
  let drawing = 0;
  const show = ({ svg, setup }: DrawnDiagram) => {
    element.classList.remove('core-mermaid-diagram-error');
    element.classList.toggle('has-fixed-light-theme', setup.fixedLight);
    element.replaceChildren(framed(doc, svg), actionBar(doc, element, svg, plugin));
    container.classList.add('nq-ready');
  };
  const draw = () => {
    const round = ++drawing;
    const night = pageLook(doc).night;
    // A cached diagram goes in at once, in the editor's pass that built the
    // block, so the note shows drawn in its first frame.
    const cached = cachedDiagram(doc, source, night, plugin.storage, drawer);
    if (cached !== null) {
      show(cached);
      return;
    }
    drawDiagram(doc, source, night, plugin.storage, drawer).then(
      (drawn) => {
        if (disposed || round !== drawing) {
          return;
        }
        show(drawn);
      },
      (error: unknown) => {
        if (disposed || round !== drawing) {
          return;
        }
        element.classList.add('core-mermaid-diagram-error');
        // The message quotes the note: it goes in as text.
        element.textContent = plugin.i18n.t("Mermaid couldn't render this diagram: {message}", { message: errorMessage(error) });
        container.classList.remove('nq-ready');
      },
    );
  };
  draw();
  const root = doc.documentElement;
  const lookOf = () => lookKey(root);
  let look = lookOf();
  const MO = doc.defaultView?.MutationObserver;
  const watcher =
    MO === undefined
      ? null
      : new MO(() => {
          const now = lookOf();
          if (now !== look) {
            look = now;
            draw();
          }
        });
  watcher?.observe(doc.documentElement, { attributes: true, attributeFilter: LOOK_ATTRIBUTES });
  const win = doc.defaultView;
  win?.addEventListener(SETTINGS_EVENT, draw);
  return {
    dispose() {
      disposed = true;
      watcher?.disconnect();
      win?.removeEventListener(SETTINGS_EVENT, draw);
      element.remove();
    },
  };
}

// The registered `toSvg`: the diagram drawn for the mode, as XML text.
export async function diagramSvg(doc: Document, source: string, mode: string, storage: DiagramPlugin['storage']): Promise<string> {
  const { svg } = await drawDiagram(doc, source, mode === 'night', storage);
  return new XMLSerializer().serializeToString(svg);
}
