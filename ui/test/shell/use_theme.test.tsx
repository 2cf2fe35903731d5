// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';

import type { ThemePack } from '../../plugins/manager';
import { ThemeState } from '../../plugins/themes/state';
import { useTheme } from '../../shell/hooks';
import { usePageRig } from '../settings/page_rig';

const rig = usePageRig();

const pack = (id: string, mode: string): ThemePack => ({ id, version: '1.0.0', name: id, mode, description: '', author: '', styles: [] });

function themeState(): ThemeState {
  let chosen: string | null = null;
  return new ThemeState({
    storage: {
      readPack: () => chosen,
      writePack: (id) => void (chosen = id),
      readPending: () => null,
      writePending: () => undefined,
    },
    packs: { themePacks: () => [pack('acme.dusk', 'dark'), pack('acme.dawn', 'light')], onThemePacksChanged: () => ({ dispose: () => undefined }) },
    sink: { apply: () => undefined, remove: () => undefined },
    readAsset: async () => '',
    onError: () => undefined,
  });
}

function look() {
  const root = document.documentElement;
  return { night: root.classList.contains('core-night'), theme: root.getAttribute('data-corvane-theme') };
}

afterEach(() => {
  document.documentElement.className = '';
  document.documentElement.removeAttribute('data-corvane-theme');
  document.documentElement.removeAttribute('data-corvane-mode');
});

describe('the shell look and the theme state', () => {
  it('follows the chosen pack and tells mode changes without drawing the component again', async () => {
    const state = themeState();
    const heard: string[] = [];
    let renders = 0;
    function Look() {
      renders += 1;
      useTheme(state, (mode) => heard.push(mode));
      return null;
    }
    await rig.render(<Look />);
    const drawn = renders;
    expect(look()).toEqual({ night: false, theme: null });

    state.choose('acme.dusk');
    expect(look()).toEqual({ night: true, theme: 'acme.dusk' });
    state.choose('acme.dawn');
    expect(look()).toEqual({ night: false, theme: 'acme.dawn' });
    state.turnOff();
    expect(look()).toEqual({ night: false, theme: null });

    expect(heard).toEqual(['night', 'paper']);
    expect(renders).toBe(drawn);
  });

  it('starts with the stored pack and lets go of the state when it goes', async () => {
    const state = themeState();
    state.choose('acme.dusk');
    const heard: string[] = [];
    function Look() {
      useTheme(state, (mode) => heard.push(mode));
      return null;
    }
    await rig.render(<Look />);
    expect(look()).toEqual({ night: true, theme: 'acme.dusk' });
    expect(heard).toEqual(['night']);

    await rig.render(null);
    state.choose('acme.dawn');
    expect(look()).toEqual({ night: true, theme: 'acme.dusk' });
    expect(heard).toEqual(['night']);
  });
});
