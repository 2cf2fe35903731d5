// The full-screen diagram viewer: opens fitted and centred, zooms on the
// wheel around the pointer, moves when dragged, closes on Escape or Close.
import { viewBoxSize } from './svg_tools';

export const FIT_WIDTH = 0.92;
export const FIT_HEIGHT = 0.88;
export const WHEEL_RATE = 0.0015;
export const MIN_SCALE = 0.1;
export const MAX_SCALE = 20;

export interface View {
  scale: number;
  x: number;
  y: number;
}

export function fitted(window: { width: number; height: number }, picture: { width: number; height: number }): View {
  const scale = Math.min((FIT_WIDTH * window.width) / picture.width, (FIT_HEIGHT * window.height) / picture.height);
  return { scale, x: (window.width - picture.width * scale) / 2, y: (window.height - picture.height * scale) / 2 };
}

// The view after a wheel turn of `delta` with the pointer at (px, py): the
// point under the pointer stays where it is.
export function zoomed(view: View, delta: number, px: number, py: number): View {
  const scale = Math.min(MAX_SCALE, Math.max(MIN_SCALE, view.scale * Math.exp(-WHEEL_RATE * delta)));
  const ratio = scale / view.scale;
  return { scale, x: px - (px - view.x) * ratio, y: py - (py - view.y) * ratio };
}

type Translate = (text: string) => string;

function button(doc: Document, label: string, run: () => void): HTMLButtonElement {
  const el = doc.createElement('button');
  el.type = 'button';
  el.textContent = label;
  el.addEventListener('click', run);
  return el;
}

// Opens the viewer on a copy of `svg`; answers the function that closes it.
export function openViewer(doc: Document, svg: SVGSVGElement, t: Translate): () => void {
  const win = doc.defaultView!;
  const picture = viewBoxSize(svg);
  const root = doc.createElement('div');
  root.className = 'core-mermaid-viewer';
  root.setAttribute('role', 'dialog');
  root.setAttribute('aria-modal', 'true');
  root.setAttribute('aria-label', t('Diagram'));
  root.tabIndex = -1;
  const stage = doc.createElement('div');
  stage.className = 'core-mermaid-viewer-stage';
  const copy = svg.cloneNode(true) as SVGSVGElement;
  copy.setAttribute('width', String(picture.width));
  copy.setAttribute('height', String(picture.height));
  copy.style.removeProperty('max-width');
  stage.appendChild(copy);
  let view = fitted({ width: win.innerWidth, height: win.innerHeight }, picture);
  const show = () => {
    stage.style.transform = `translate(${view.x}px, ${view.y}px) scale(${view.scale})`;
    root.setAttribute('data-scale', view.scale.toFixed(4));
  };
  const bar = doc.createElement('div');
  bar.className = 'core-mermaid-viewer-bar';
  const close = () => {
    doc.removeEventListener('keydown', onKey, true);
    root.remove();
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close();
    }
  };
  bar.append(
    button(doc, t('Fit'), () => {
      view = fitted({ width: win.innerWidth, height: win.innerHeight }, picture);
      show();
    }),
    button(doc, '100%', () => {
      view = { scale: 1, x: (win.innerWidth - picture.width) / 2, y: (win.innerHeight - picture.height) / 2 };
      show();
    }),
    button(doc, t('Close'), close),
  );
  root.addEventListener(
    'wheel',
    (event) => {
      event.preventDefault();
      view = zoomed(view, event.deltaY, event.clientX, event.clientY);
      show();
    },
    { passive: false },
  );
  let drag: { x: number; y: number; view: View } | null = null;
  stage.addEventListener('pointerdown', (event) => {
    drag = { x: event.clientX, y: event.clientY, view };
    stage.setPointerCapture?.(event.pointerId);
  });
  stage.addEventListener('pointermove', (event) => {
    if (drag !== null) {
      view = { ...drag.view, x: drag.view.x + event.clientX - drag.x, y: drag.view.y + event.clientY - drag.y };
      show();
    }
  });
  const stop = () => {
    drag = null;
  };
  stage.addEventListener('pointerup', stop);
  stage.addEventListener('pointercancel', stop);
  root.append(stage, bar);
  doc.body.appendChild(root);
  doc.addEventListener('keydown', onKey, true);
  show();
  root.focus();
  return close;
}
