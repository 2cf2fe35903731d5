// Colours as the diagram settings use them: "#" and six lower-case
// hexadecimal digits. Page colours come in any CSS form; translucent ones
// are composited over an opaque base.

export interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

export const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/;
const SHORT_HEX = /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const FUNCTIONAL = /^rgba?\(\s*([^)]*)\)$/i;
const CHANNEL_MAX = 255;
// Relative luminance above which dark text reads better (sRGB).
export const LIGHT_FILL_LUMINANCE = 0.179;
export const DARK_TEXT = '#1f2733';
export const LIGHT_TEXT = '#f4f7fb';

// A valid setting colour in lower case, or null.
export function settingColour(value: unknown): string | null {
  return typeof value === 'string' && HEX_COLOUR.test(value) ? value.toLowerCase() : null;
}

function channel(text: string): number {
  const value = text.trim();
  if (value.endsWith('%')) {
    return (Number.parseFloat(value) / 100) * CHANNEL_MAX;
  }
  return Number.parseFloat(value);
}

function alpha(text: string | undefined): number {
  if (text === undefined) {
    return 1;
  }
  const value = text.trim();
  return value.endsWith('%') ? Number.parseFloat(value) / 100 : Number.parseFloat(value);
}

// #rgb, #rgba, #rrggbb, #rrggbbaa, rgb() and rgba() (commas or blanks,
// "/" before alpha); null for anything else.
export function parseColour(text: string): Rgba | null {
  const value = text.trim();
  if (SHORT_HEX.test(value)) {
    let hex = value.slice(1);
    if (hex.length <= 4) {
      hex = [...hex].map((c) => c + c).join('');
    }
    const n = (i: number) => Number.parseInt(hex.slice(i, i + 2), 16);
    return { r: n(0), g: n(2), b: n(4), a: hex.length === 8 ? n(6) / CHANNEL_MAX : 1 };
  }
  const m = FUNCTIONAL.exec(value);
  if (m === null) {
    return null;
  }
  const [rgb, a] = m[1].split('/');
  const parts = rgb.split(/[\s,]+/).filter((p) => p !== '');
  const channels = parts.slice(0, 3).map(channel);
  const opacity = alpha(a ?? parts[3]);
  if (channels.length !== 3 || channels.some((c) => !Number.isFinite(c)) || !Number.isFinite(opacity)) {
    return null;
  }
  return { r: channels[0], g: channels[1], b: channels[2], a: Math.min(1, Math.max(0, opacity)) };
}

function hexByte(n: number): string {
  return Math.round(Math.min(CHANNEL_MAX, Math.max(0, n))).toString(16).padStart(2, '0');
}

// The colour as "#rrggbb", composited over `base` when translucent.
export function toHex(colour: Rgba, base: Rgba = { r: CHANNEL_MAX, g: CHANNEL_MAX, b: CHANNEL_MAX, a: 1 }): string {
  const mix = (c: number, under: number) => c * colour.a + under * (1 - colour.a);
  return `#${hexByte(mix(colour.r, base.r))}${hexByte(mix(colour.g, base.g))}${hexByte(mix(colour.b, base.b))}`;
}

function linear(c: number): number {
  const s = c / CHANNEL_MAX;
  return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
}

export function luminance(hex: string): number {
  const c = parseColour(hex);
  if (c === null) {
    return 0;
  }
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// The text colour that reads on a node fill.
export function textOn(fill: string): string {
  return luminance(fill) > LIGHT_FILL_LUMINANCE ? DARK_TEXT : LIGHT_TEXT;
}
