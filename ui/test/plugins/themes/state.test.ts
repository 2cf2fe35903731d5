import { describe, expect, it } from 'vitest';
import type { ThemePack } from '../../../plugins/manager';
import { IMAGES_TOO_LARGE, MAX_THEME_IMAGE_CHARS, PENDING_CLEAR_MS, THEME_STYLE_ID, ThemeState, themeText } from '../../../plugins/themes/state';

function pack(id: string, version = '1.0.0', css = '.a { background: url(bg.webp) }', mode = 'dark'): ThemePack {
  return { id, version, name: id, mode, description: '', author: 'me', styles: [{ path: 'theme.css', css }] };
}

function rig(stored: { pack?: string; pending?: string } = {}, assetUrl = (path: string) => `data:image/webp;base64,${path}`) {
  const keys = new Map<string, string>();
  if (stored.pack !== undefined) {
    keys.set('pack', stored.pack);
  }
  if (stored.pending !== undefined) {
    keys.set('pending', stored.pending);
  }
  let packs: ThemePack[] = [];
  const listeners = new Set<() => void>();
  const applied: Array<string | null> = [];
  const errors: string[] = [];
  const timers: Array<{ run: () => void; ms: number }> = [];
  const assetReads: string[] = [];
  const state = new ThemeState({
    storage: {
      readPack: () => keys.get('pack') ?? null,
      writePack: (id) => (id === null ? keys.delete('pack') : keys.set('pack', id)),
      readPending: () => keys.get('pending') ?? null,
      writePending: (id) => (id === null ? keys.delete('pending') : keys.set('pending', id)),
    },
    packs: {
      themePacks: () => packs,
      onThemePacksChanged: (listener) => {
        listeners.add(listener);
        return { dispose: () => listeners.delete(listener) };
      },
    },
    sink: {
      apply: (id, styles) => {
        expect(id).toBe(THEME_STYLE_ID);
        applied.push(styles[0]?.css ?? '');
      },
      remove: () => applied.push(null),
    },
    readAsset: async (pluginId, path) => {
      assetReads.push(`${pluginId}:${path}`);
      return assetUrl(path);
    },
    onError: (error) => errors.push(String(error instanceof Error ? error.message : error)),
    setTimer: (run, ms) => timers.push({ run, ms }),
  });
  const setPacks = (next: ThemePack[]) => {
    packs = next;
    for (const listener of listeners) {
      listener();
    }
  };
  return { state, keys, applied, errors, timers, assetReads, setPacks };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('start-up', () => {
  it('turns the theme off when the last application never finished', () => {
    const { state, keys } = rig({ pack: 'acme.dusk', pending: 'acme.dusk' });
    expect(state.recovered).toBe(true);
    expect(state.snapshot().activeId).toBeNull();
    expect([...keys.keys()]).toEqual([]);
  });

  it('keeps the stored choice until the installed plugins show it is gone', () => {
    const { state, keys } = rig({ pack: 'acme.gone' });
    expect(state.snapshot().activeId).toBe('acme.gone');
    state.installedLoaded();
    expect(state.snapshot().activeId).toBeNull();
    expect(keys.has('pack')).toBe(false);
  });
});

describe('applying', () => {
  it('inlines assets, marks the application pending and clears the mark later', async () => {
    const { state, setPacks, applied, keys, timers, assetReads } = rig();
    setPacks([pack('acme.dusk')]);
    expect(state.choose('acme.dusk')).toEqual({ pluginId: 'acme.dusk', theme: 'acme.dusk' });
    await settle();
    expect(applied.filter((css) => css !== null)).toEqual(['.a{\nbackground:url("data:image/webp;base64,bg.webp");\n}\n']);
    expect(assetReads).toEqual(['acme.dusk:bg.webp']);
    expect(keys.get('pending')).toBe('acme.dusk');
    expect(timers.map((timer) => timer.ms)).toEqual([PENDING_CLEAR_MS]);
    timers[0]?.run();
    expect(keys.has('pending')).toBe(false);
    expect(state.snapshot().active).toEqual({ id: 'acme.dusk', mode: 'dark' });
  });

  it("an earlier application's timer leaves the mark of a later one of the same pack", async () => {
    const { state, setPacks, keys, timers } = rig();
    setPacks([pack('acme.dusk')]);
    state.choose('acme.dusk');
    await settle();
    state.turnOff();
    state.choose('acme.dusk');
    await settle();
    expect(timers).toHaveLength(2);
    timers[0]?.run();
    expect(keys.get('pending')).toBe('acme.dusk');
    timers[1]?.run();
    expect(keys.has('pending')).toBe(false);
  });

  it('a pack turned off within the delay still has its mark cleared', async () => {
    const { state, setPacks, keys, timers } = rig();
    setPacks([pack('acme.dusk')]);
    state.choose('acme.dusk');
    await settle();
    state.turnOff();
    timers[0]?.run();
    expect(keys.has('pending')).toBe(false);
  });

  it('applies again when the active pack changes version, and not otherwise', async () => {
    const { state, setPacks, applied } = rig();
    setPacks([pack('acme.dusk', '1.0.0', '.a{color:red}')]);
    state.choose('acme.dusk');
    await settle();
    setPacks([pack('acme.dusk', '1.0.0', '.a{color:red}'), pack('acme.other')]);
    setPacks([pack('acme.dusk', '1.1.0', '.a{color:blue}')]);
    await settle();
    expect(applied.filter((css) => css !== null)).toEqual(['.a{\ncolor:red;\n}\n', '.a{\ncolor:blue;\n}\n']);
  });

  it('tells its subscribers only when the list of packs changed', () => {
    const { state, setPacks } = rig();
    const dusk = pack('acme.dusk');
    setPacks([dusk]);
    const told: string[][] = [];
    state.subscribe(() => told.push(state.snapshot().packs.map((p) => `${p.id}@${p.version}`)));
    // The manager speaks after every plugin it installs; a new list with the same packs is no change.
    setPacks([{ ...dusk }]);
    state.installedLoaded();
    setPacks([{ ...dusk, version: '1.1.0' }]);
    setPacks([{ ...dusk, version: '1.1.0', styles: [{ path: 'theme.css', css: '.b{}' }] }]);
    expect(told).toEqual([['acme.dusk@1.1.0'], ['acme.dusk@1.1.0']]);
  });

  it('refuses an id that is not installed', () => {
    expect(() => rig().state.choose('acme.none')).toThrow('No installed theme pack: acme.none');
  });

  it('turning off removes the style element', async () => {
    const { state, setPacks, applied, keys } = rig();
    setPacks([pack('acme.dusk')]);
    state.choose('acme.dusk');
    await settle();
    state.turnOff();
    expect(applied.at(-1)).toBeNull();
    expect(keys.has('pack')).toBe(false);
    expect(state.snapshot().active).toBeNull();
  });

  it.each([
    ['a sheet that is too large', pack('acme.big', '1.0.0', `.a{}${' '.repeat(600_000)}`), undefined, 'that stylesheet is too large (over 512 KB)'],
    ['images over the limit', pack('acme.heavy'), () => 'x'.repeat(MAX_THEME_IMAGE_CHARS + 1), IMAGES_TOO_LARGE],
  ])('%s turns the theme off with the error', async (_, themePack, assetUrl, message) => {
    const { state, setPacks, errors, applied } = rig({}, assetUrl);
    setPacks([themePack]);
    state.choose(themePack.id);
    await settle();
    expect(errors).toEqual([message]);
    expect(state.snapshot().activeId).toBeNull();
    expect(applied.every((css) => css === null)).toBe(true);
  });
});

describe('theme text', () => {
  it('reads each kept asset once and inlines answers by number, whatever order they come in', async () => {
    const css = [
      '.a { background: url(one.png) }',
      // Dropped as a whole: its first image is never read.
      '.b { background: url(lost.png), url(https://x.test/y.png) }',
      '.c { background: url(two.png), url(one.png) }',
    ].join('\n');
    const reads: string[] = [];
    const answers: Array<(url: string) => void> = [];
    const text = themeText(pack('p', '1.0.0', css), (_, path) => {
      reads.push(path);
      return new Promise((resolve) => answers.push(resolve));
    });
    expect(reads).toEqual(['one.png', 'two.png']);
    answers[1]?.('data:2');
    answers[0]?.('data:1');
    expect(await text).toBe('.a{\nbackground:url("data:1");\n}\n.b{\n\n}\n.c{\nbackground:url("data:2"), url("data:1");\n}\n');
  });
});
