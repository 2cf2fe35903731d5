// The drawn SVG inside the page and in files: parsed inertly and cleaned of
// anything active, copied for a file at its view box size, and drawn into a
// PNG at twice that size.
import { parseColour, toHex } from './colour';

const ACTIVE_ELEMENTS = 'script, iframe, object, embed, link, meta, base';
const ADDRESS_ATTRIBUTES = ['href', 'xlink:href', 'src', 'action', 'formaction'];
const SCRIPT_ADDRESS = /^(?:javascript|vbscript|data:text\/html)/i;
const INVISIBLE = /[\u0000-\u0020\u007f-\u009f]/g;
export const PNG_SCALE = 2;
const WHITE = '#ffffff';

// Removes scripts, event handler attributes and script addresses.
export function scrub(root: Element): void {
  for (const el of Array.from(root.querySelectorAll(ACTIVE_ELEMENTS))) {
    el.remove();
  }
  for (const el of [root, ...Array.from(root.querySelectorAll('*'))]) {
    for (const attribute of Array.from(el.attributes)) {
      const name = attribute.name.toLowerCase();
      if (name.startsWith('on')) {
        el.removeAttribute(attribute.name);
      } else if (ADDRESS_ATTRIBUTES.includes(name) && SCRIPT_ADDRESS.test(attribute.value.replace(INVISIBLE, ''))) {
        el.removeAttribute(attribute.name);
      }
    }
  }
}

// The SVG element of `text`, parsed inertly (a template runs nothing and
// loads nothing) and cleaned; null when the text holds none.
export function svgElement(doc: Document, text: string): SVGSVGElement | null {
  const template = doc.createElement('template');
  template.innerHTML = text;
  const svg = template.content.querySelector('svg');
  if (svg === null) {
    return null;
  }
  scrub(svg);
  return doc.importNode(svg, true) as SVGSVGElement;
}

// The width and height of the SVG's view box; null when it has none.
export function declaredViewBox(svg: SVGSVGElement): { width: number; height: number } | null {
  const box = (svg.getAttribute('viewBox') ?? '').trim().split(/[\s,]+/).map(Number);
  return box.length === 4 && box.every(Number.isFinite) && box[2] > 0 && box[3] > 0 ? { width: box[2], height: box[3] } : null;
}

export function viewBoxSize(svg: SVGSVGElement): { width: number; height: number } {
  const declared = declaredViewBox(svg);
  if (declared !== null) {
    return declared;
  }
  const rect = svg.getBoundingClientRect();
  return { width: Math.max(1, rect.width), height: Math.max(1, rect.height) };
}

// The SVG as a file: width and height at its view box size, no maximum width.
export function fileSvg(svg: SVGSVGElement): string {
  const copy = svg.cloneNode(true) as SVGSVGElement;
  const { width, height } = viewBoxSize(svg);
  copy.setAttribute('width', String(width));
  copy.setAttribute('height', String(height));
  copy.style.removeProperty('max-width');
  if (!copy.hasAttribute('xmlns')) {
    copy.setAttribute('xmlns', 'http://www.w3.org/2000/svg');
  }
  return new XMLSerializer().serializeToString(copy);
}

// The first non-transparent background colour of `el` or its ancestors.
export function nearestBackground(el: Element | null): string {
  for (let at = el; at !== null; at = at.parentElement) {
    const colour = parseColour(getComputedStyle(at).backgroundColor);
    if (colour !== null && colour.a > 0) {
      return toHex({ ...colour, a: 1 });
    }
  }
  return WHITE;
}

export function utf8Base64(text: string): string {
  return bytesBase64(new TextEncoder().encode(text));
}

const CHUNK = 0x8000;

export function bytesBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  }
  return btoa(binary);
}

// The diagram as a PNG at twice its view box size, over `background`. The
// SVG is drawn from a data address: a blob address taints the canvas.
export async function pngBlob(doc: Document, svg: SVGSVGElement, background: string): Promise<Blob> {
  const text = fileSvg(svg);
  const { width, height } = viewBoxSize(svg);
  const image = new Image();
  image.decoding = 'async';
  const loaded = new Promise<void>((resolve, reject) => {
    image.onload = () => resolve();
    image.onerror = () => reject(new Error("couldn't create the PNG"));
  });
  image.src = `data:image/svg+xml;base64,${utf8Base64(text)}`;
  await loaded;
  const canvas = doc.createElement('canvas');
  canvas.width = Math.ceil(width * PNG_SCALE);
  canvas.height = Math.ceil(height * PNG_SCALE);
  const context = canvas.getContext('2d');
  if (context === null) {
    throw new Error("couldn't create the PNG");
  }
  context.fillStyle = background;
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.drawImage(image, 0, 0, canvas.width, canvas.height);
  const blob = await new Promise<Blob | null>((resolve) => {
    try {
      canvas.toBlob(resolve, 'image/png');
    } catch {
      resolve(null);
    }
  });
  if (blob === null) {
    throw new Error("couldn't create the PNG");
  }
  return blob;
}
