// "Diagram appearance": the diagram settings of this device (theme, look,
// layout, colours) with a live preview drawn in the page's mode.
import { useEffect, useMemo, useRef, useState } from 'react';

import { Popover } from '../../shell/components/Popover';
import { Select } from '../../shell/components/Select';
import { parseColour, settingColour, toHex, HEX_COLOUR } from './colour';
import { drawDiagram, errorMessage, pageLook, SETTINGS_EVENT } from './diagram_block';
import {
  colourKey,
  COLOUR_NAMES,
  ELK_KEY,
  HAND_DRAWN_KEY,
  readSettings,
  storeColour,
  THEME_KEY,
  THEMES,
  type ColourName,
  type DiagramSettings as Settings,
  type SettingsStorage,
} from './settings';
import './settings.css';

type Translate = (text: string, values?: Record<string, unknown>) => string;

interface PanelContext {
  storage: SettingsStorage;
  i18n: { t: Translate };
}

export const THEME_TEXTS: Readonly<Record<(typeof THEMES)[number], { label: string; description: string }>> = {
  auto: { label: 'Corvane', description: "Corvane's own colours. Follows Daylight, Midnight and any theme pack." },
  default: { label: 'Default', description: "Mermaid's classic look: lilac boxes, yellow notes. A light palette, shown on a soft panel in Midnight." },
  neutral: { label: 'Neutral', description: 'Black, white and greys. A light palette, shown on a soft panel in Midnight.' },
  forest: { label: 'Forest', description: 'Shades of green. A light palette, shown on a soft panel in Midnight.' },
  base: { label: 'Base', description: "Mermaid's plain starting theme. Best with your own colours below." },
};

export const COLOUR_TEXTS: Readonly<Record<ColourName, { label: string; description: string }>> = {
  background: { label: 'Diagram background', description: 'Behind the whole diagram. Auto leaves it clear, so the note shows through.' },
  nodeFill: { label: 'Node fill', description: 'Inside boxes, decisions, states and sequence actors.' },
  nodeBorder: { label: 'Node border', description: 'The outline of boxes, decisions and actors.' },
  nodeText: { label: 'Node text', description: 'Labels inside boxes and actors.' },
  line: { label: 'Lines and arrows', description: 'Connectors, arrowheads and sequence messages.' },
  groupFill: { label: 'Group fill', description: 'Inside subgraphs and other groups.' },
  groupBorder: { label: 'Group border', description: 'The outline of subgraphs and other groups.' },
};

const SWATCH_VARIABLES = [
  'background',
  'surface',
  'raised',
  'hover',
  'border',
  'muted',
  'text',
  'accent',
  'color-blue',
  'color-green',
  'color-amber',
  'color-red',
  'color-violet',
  'highlight-yellow',
  'highlight-green',
  'highlight-blue',
  'highlight-pink',
  'highlight-purple',
];

export const PREVIEW_SOURCE = [
  'flowchart TD',
  '  Idea([Idea]) --> Check{Ready?}',
  '  Check -- not yet --> Idea',
  '  Check -- yes --> Review',
  '  subgraph Finish',
  '    Review[Review] --> Done[Done]',
  '  end',
  '  Done --> Idea',
].join('\n');

const HEX_MAX = 7;

// The page's theme colours as "#rrggbb" over its surface, duplicates dropped.
function pageSwatches(doc: Document): string[] {
  const look = pageLook(doc);
  const read = (name: string) => {
    const text = look.token(`--corvane-${name}`).trim();
    return text === '' ? null : (parseColour(text) ?? look.resolve?.(text) ?? null);
  };
  const surface = read('surface');
  const base = surface === null ? undefined : (parseColour(toHex(surface)) ?? undefined);
  const out: string[] = [];
  for (const name of SWATCH_VARIABLES) {
    const colour = read(name);
    const hex = colour === null ? null : toHex(colour, base);
    if (hex !== null && !out.includes(hex)) {
      out.push(hex);
    }
  }
  return out;
}

function changed(): void {
  window.dispatchEvent(new Event(SETTINGS_EVENT));
}

// Hex field: invalid until "#" and six digits; a valid value is stored at once.
export function HexField({ value, onValid, onClose, t }: { value: string; onValid(value: string): void; onClose(): void; t: Translate }) {
  const [text, setText] = useState(value);
  const valid = HEX_COLOUR.test(text);
  return (
    <label className="core-diagram-hex">
      <span>{t('Hex')}</span>
      <input
        type="text"
        value={text}
        maxLength={HEX_MAX}
        placeholder="#336699"
        aria-invalid={!valid}
        className={valid ? '' : 'is-invalid'}
        onChange={(event) => {
          setText(event.target.value);
          if (HEX_COLOUR.test(event.target.value)) {
            onValid(event.target.value.toLowerCase());
          }
        }}
        onKeyDown={(event) => {
          if (event.key === 'Enter' || event.key === 'Escape') {
            event.preventDefault();
            onClose();
          }
        }}
      />
    </label>
  );
}

function ColourPicker({ name, value, storage, onChange, t }: { name: ColourName; value: string | undefined; storage: SettingsStorage; onChange(): void; t: Translate }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const texts = COLOUR_TEXTS[name];
  const swatches = useMemo(() => (open ? pageSwatches(document) : []), [open]);
  const set = (colour: string | null) => {
    if (colour === null) {
      storage.delete(colourKey(name));
    } else if (!storeColour(storage, name, colour)) {
      return;
    }
    onChange();
  };
  return (
    <div className="core-diagram-colour">
      <div>
        <div className="core-diagram-label">{t(texts.label)}</div>
        <div className="core-hint">{t(texts.description)}</div>
      </div>
      <button ref={anchor} type="button" className="core-diagram-colour-button" aria-label={t(texts.label)} onClick={() => setOpen((was) => !was)}>
        <span className={`core-diagram-chip${value === undefined ? ' is-auto' : ''}`} style={value === undefined ? undefined : { background: value }} />
        <span>{value ?? t('Auto')}</span>
      </button>
      {open && (
        <Popover anchor={anchor} className="core-diagram-colour-popover" role="dialog" ariaLabel={t(texts.label)} onOutsidePress={() => setOpen(false)}>
          <button type="button" className="core-diagram-auto" onClick={() => (set(null), setOpen(false))}>
            {t('Auto (from the theme)')}
          </button>
          <div className="core-diagram-swatches">
            {swatches.map((swatch) => (
              <button key={swatch} type="button" className="core-diagram-swatch" title={swatch} aria-label={swatch} style={{ background: swatch }} onClick={() => (set(swatch), setOpen(false))} />
            ))}
          </div>
          <HexField value={value ?? ''} onValid={(hex) => set(hex)} onClose={() => setOpen(false)} t={t} />
        </Popover>
      )}
    </div>
  );
}

// Redraws on every settings change and when the page's look changes.
function Preview({ context, settings, t }: { context: PanelContext; settings: Settings; t: Translate }) {
  const [look, setLook] = useState(0);
  const [state, setState] = useState<{ svg: SVGSVGElement } | { error: string } | null>(null);
  const holder = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const watcher = new MutationObserver(() => setLook((n) => n + 1));
    watcher.observe(document.documentElement, { attributes: true, attributeFilter: ['class', 'style', 'data-corvane-theme'] });
    return () => watcher.disconnect();
  }, []);
  useEffect(() => {
    let live = true;
    setState(null);
    drawDiagram(document, PREVIEW_SOURCE, pageLook(document).night, context.storage).then(
      ({ svg }) => live && setState({ svg }),
      (error: unknown) => live && setState({ error: errorMessage(error) }),
    );
    return () => {
      live = false;
    };
  }, [settings, look, context.storage]);
  useEffect(() => {
    if (state !== null && 'svg' in state) {
      holder.current?.replaceChildren(state.svg);
    }
  }, [state]);
  return (
    <div className="core-diagram-preview">
      <div className="core-diagram-label">{t('Live preview')}</div>
      {state === null && <p className="core-hint">{t('Loading…')}</p>}
      {state !== null && 'error' in state && <p className="core-mermaid-diagram-error">{state.error}</p>}
      <div ref={holder} className="core-mermaid-diagram" hidden={state === null || 'error' in state} />
    </div>
  );
}

export default function DiagramSettingsPanel({ context }: { context: unknown }) {
  const plugin = context as PanelContext;
  const t = plugin.i18n.t;
  const { storage } = plugin;
  const [settings, setSettings] = useState(() => readSettings(storage));
  const reload = () => {
    setSettings(readSettings(storage));
    changed();
  };
  const setValue = (key: string, value: unknown) => {
    storage.set(key, value);
    reload();
  };
  return (
    <div className="core-diagram-settings">
      <p className="core-hint">{t("These defaults apply on this device. A diagram's own config front matter still wins.")}</p>
      <div className="core-diagram-row">
        <label className="core-diagram-label" htmlFor="corvane-diagram-theme">
          {t('Theme')}
        </label>
        <Select
          id="corvane-diagram-theme"
          value={settings.theme}
          options={THEMES.map((theme) => ({ value: theme, label: t(THEME_TEXTS[theme].label) }))}
          onChange={(value) => setValue(THEME_KEY, value)}
          ariaLabel={t('Theme')}
        />
        <div className="core-hint">{t(THEME_TEXTS[settings.theme].description)}</div>
      </div>
      <label className="core-diagram-check">
        <input type="checkbox" checked={settings.handDrawn} onChange={(event) => setValue(HAND_DRAWN_KEY, event.target.checked)} />
        <span>
          <span className="core-diagram-label">{t('Hand-drawn look')}</span>
          <span className="core-hint">{t('Give diagrams a sketch-like style.')}</span>
        </span>
      </label>
      <label className="core-diagram-check">
        <input type="checkbox" checked={settings.elk} onChange={(event) => setValue(ELK_KEY, event.target.checked)} />
        <span>
          <span className="core-diagram-label">{t('ELK layout')}</span>
          <span className="core-hint">{t('Use the ELK engine, which can arrange larger diagrams more neatly.')}</span>
        </span>
      </label>
      <h5>{t('Colours')}</h5>
      <p className="core-hint">{t('Each colour starts on Auto, taken from the theme above. Pick one to use it in every diagram.')}</p>
      {COLOUR_NAMES.map((name) => (
        <ColourPicker key={name} name={name} value={settingColour(settings.colours[name]) ?? undefined} storage={storage} onChange={reload} t={t} />
      ))}
      <Preview context={plugin} settings={settings} t={t} />
    </div>
  );
}
