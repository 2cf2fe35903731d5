// The diagram settings, kept per device in the plugin's own storage.
import { settingColour } from './colour';

export const THEMES = ['auto', 'default', 'neutral', 'forest', 'base'] as const;
export type DiagramTheme = (typeof THEMES)[number];

export const COLOUR_NAMES = ['background', 'nodeFill', 'nodeBorder', 'nodeText', 'line', 'groupFill', 'groupBorder'] as const;
export type ColourName = (typeof COLOUR_NAMES)[number];

export const THEME_KEY = 'mermaid.theme';
export const HAND_DRAWN_KEY = 'mermaid.handDrawn';
export const ELK_KEY = 'mermaid.elk';
export const colourKey = (name: ColourName) => `mermaid.color.${name}`;

export interface DiagramSettings {
  theme: DiagramTheme;
  handDrawn: boolean;
  elk: boolean;
  colours: Partial<Record<ColourName, string>>;
}

export interface SettingsStorage {
  get(key: string): unknown;
  set(key: string, value: unknown): void;
  delete(key: string): void;
}

export const DEFAULT_SETTINGS: DiagramSettings = { theme: 'auto', handDrawn: false, elk: false, colours: {} };

export function readSettings(storage: Pick<SettingsStorage, 'get'>): DiagramSettings {
  const theme = storage.get(THEME_KEY);
  const colours: Partial<Record<ColourName, string>> = {};
  for (const name of COLOUR_NAMES) {
    const value = settingColour(storage.get(colourKey(name)));
    if (value !== null) {
      colours[name] = value;
    }
  }
  return {
    theme: (THEMES as readonly unknown[]).includes(theme) ? (theme as DiagramTheme) : 'auto',
    handDrawn: storage.get(HAND_DRAWN_KEY) === true,
    elk: storage.get(ELK_KEY) === true,
    colours,
  };
}

// Stores a colour typed or picked by the user: a valid value in lower
// case; anything else is not stored. Tells whether it stored.
export function storeColour(storage: SettingsStorage, name: ColourName, value: string): boolean {
  const colour = settingColour(value);
  if (colour === null) {
    return false;
  }
  storage.set(colourKey(name), colour);
  return true;
}
