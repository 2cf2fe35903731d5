// The configuration a diagram is drawn with: its own theme when it sets one,
// else the settings' theme, colours, look and layout, and the page's colours
// when the settings leave the theme on "auto".
import { parseColour, textOn, toHex, type Rgba } from './colour';
import type { ColourName, DiagramSettings } from './settings';

export interface DiagramConfig {
  theme: string;
  look: 'handDrawn' | 'classic';
  layout: 'elk' | 'dagre';
  themeVariables?: Record<string, string | boolean>;
}

export interface DiagramSetup {
  config: DiagramConfig;
  // Drawn on a soft light panel in night mode: a light palette.
  fixedLight: boolean;
  // The SVG root's background colour, when the settings give one.
  background: string | null;
}

// What the page offers: its mode and its style variables (raw text).
export interface PageLook {
  night: boolean;
  token(name: string): string;
  // Resolves a colour the parser does not read (named or other forms).
  resolve?(text: string): Rgba | null;
}

const FRONT_MATTER = /^---[ \t]*\r?\n([\s\S]*?)\r?\n---[ \t]*(?:\r?\n|$)/;
const FRONT_THEME = /^\s*theme\s*:\s*["']?([^"'\s#]*)/m;
const DIRECTIVE = /%%\{([\s\S]*?)\}%%/g;
const DIRECTIVE_THEME = /["']?\btheme["']?\s*:\s*(?:["']([^"']*)["'])?/;

const COLOUR_VARIABLES: Readonly<Record<ColourName, readonly string[]>> = {
  background: ['background'],
  nodeFill: ['primaryColor', 'mainBkg', 'nodeBkg', 'actorBkg', 'labelBoxBkgColor', 'stateBkg', 'edgeLabelBackground'],
  nodeBorder: ['primaryBorderColor', 'nodeBorder', 'actorBorder', 'labelBoxBorderColor'],
  nodeText: ['primaryTextColor', 'nodeTextColor', 'actorTextColor', 'labelTextColor', 'stateLabelColor'],
  line: ['lineColor', 'defaultLinkColor', 'arrowheadColor', 'signalColor', 'transitionColor'],
  groupFill: ['clusterBkg', 'compositeBackground'],
  groupBorder: ['clusterBorder', 'compositeBorder'],
};

const PAGE_VARIABLES = ['surface', 'raised', 'hover', 'border', 'text', 'muted', 'accent', 'highlight-yellow', 'warning'] as const;
type PageName = (typeof PAGE_VARIABLES)[number];

// The theme the diagram sets itself (front matter `theme:` or a directive
// with a "theme" key): its name ('' when it cannot be read), or null.
export function ownTheme(source: string): string | null {
  const front = FRONT_MATTER.exec(source);
  if (front !== null) {
    const theme = FRONT_THEME.exec(front[1]);
    if (theme !== null) {
      return theme[1];
    }
  }
  for (const directive of source.matchAll(DIRECTIVE)) {
    const theme = DIRECTIVE_THEME.exec(directive[1]);
    if (theme !== null) {
      return theme[1] ?? '';
    }
  }
  return null;
}

// The page's colours as "#rrggbb", translucent ones over the surface; null
// when any is missing or unreadable.
export function pageColours(page: PageLook): Record<PageName, string> | null {
  const read = (name: PageName): Rgba | null => {
    const text = page.token(`--corvane-${name}`).trim();
    if (text === '') {
      return null;
    }
    return parseColour(text) ?? page.resolve?.(text) ?? null;
  };
  const surface = read('surface');
  if (surface === null) {
    return null;
  }
  const out = {} as Record<PageName, string>;
  const opaqueSurface = parseColour(toHex(surface))!;
  for (const name of PAGE_VARIABLES) {
    const colour = name === 'surface' ? surface : read(name);
    if (colour === null) {
      return null;
    }
    out[name] = toHex(colour, opaqueSurface);
  }
  return out;
}

function fromPage(colours: Record<PageName, string>, night: boolean): Record<string, string | boolean> {
  const vars: Record<string, string | boolean> = { darkMode: night };
  const set = (names: string[], value: string) => names.forEach((name) => (vars[name] = value));
  set(['background', 'edgeLabelBackground'], colours.surface);
  set(['primaryColor'], colours.raised);
  set(['primaryBorderColor', 'nodeBorder'], colours.accent);
  set(['primaryTextColor', 'secondaryTextColor', 'tertiaryTextColor', 'textColor', 'titleColor', 'noteTextColor'], colours.text);
  set(['secondaryColor', 'tertiaryColor', 'clusterBkg'], colours.hover);
  set(['secondaryBorderColor', 'tertiaryBorderColor', 'clusterBorder'], colours.border);
  set(['lineColor', 'arrowheadColor'], colours.muted);
  set(['noteBkgColor'], colours['highlight-yellow']);
  set(['noteBorderColor'], colours.warning);
  return vars;
}

// The configuration for `source` drawn in night mode or not.
export function diagramSetup(source: string, night: boolean, settings: DiagramSettings, page: PageLook): DiagramSetup {
  const own = ownTheme(source);
  const config: DiagramConfig = {
    theme: 'neutral',
    look: settings.handDrawn ? 'handDrawn' : 'classic',
    layout: settings.elk ? 'elk' : 'dagre',
  };
  const usePage = own === null && settings.theme === 'auto' && page.night === night;
  const colours = usePage ? pageColours(page) : null;
  let vars: Record<string, string | boolean> = colours === null ? {} : fromPage(colours, night);
  if (own === null) {
    for (const [name, value] of Object.entries(settings.colours) as [ColourName, string][]) {
      for (const variable of COLOUR_VARIABLES[name]) {
        vars[variable] = value;
      }
    }
    const fill = settings.colours.nodeFill;
    if (fill !== undefined && settings.colours.nodeText === undefined) {
      const text = textOn(fill);
      vars = { ...vars, ...Object.fromEntries(COLOUR_VARIABLES.nodeText.map((v) => [v, text])) };
    }
  }
  if (settings.theme !== 'auto') {
    config.theme = settings.theme;
  } else {
    config.theme = colours !== null ? 'base' : night ? 'dark' : 'neutral';
  }
  if (Object.keys(vars).length > 0) {
    config.themeVariables = vars;
  }
  const background = own === null ? (settings.colours.background ?? null) : null;
  const fixedLight = night && ((own !== null && !own.includes('dark')) || (settings.theme !== 'auto' && settings.colours.background === undefined));
  return { config, fixedLight, background };
}
