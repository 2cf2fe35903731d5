// React hooks over the shell's plain modules. Each keeps its state in the
// module's terms and writes preferences through ./prefs.
import { useCallback, useEffect, useRef, useState } from 'react';

import { applyCodeLook, applyZoom, stepZoom, ThemeController, type ActiveThemePack, type ThemeMode } from './appearance';
import {
  BackGuard,
  goBack,
  INITIAL_NAV,
  navigate,
  navigateActionFor,
  SETTINGS_BACK_EVENT,
  SETTINGS_NAVIGATE_EVENT,
  type NavAction,
  type NavState,
  type Section,
} from './navigation';
import { readCodeLook, readTheme, readZoom, writeCodeLook, writeTheme, type CodeLook, type ThemeChoice } from './prefs';

// Where the shell's look learns the active theme pack: the page's theme state.
export interface ActivePackSource {
  snapshot(): { active: ActiveThemePack | null };
  subscribe(listener: () => void): () => void;
}

// The stored theme choice, painted onto the document element with the
// active theme pack and following the system's preference live.
// `onModeChange` hears every later change of the effective mode. The
// controller follows the pack and paints outside React, so choosing a pack
// or a change of the mode draws no component again.
export function useTheme(
  packs: ActivePackSource,
  onModeChange?: (mode: ThemeMode) => void,
): { choice: ThemeChoice; setChoice: (choice: ThemeChoice) => void } {
  const [choice, setChoiceState] = useState<ThemeChoice>(() => readTheme());
  const controller = useRef<ThemeController | null>(null);
  const listener = useRef(onModeChange);
  listener.current = onModeChange;

  useEffect(() => {
    const theme = new ThemeController({
      choice: readTheme(),
      onModeChange: (next) => listener.current?.(next),
    });
    controller.current = theme;
    // Compared by value: the state makes a fresh object on every change,
    // most of which leave the active pack as it was.
    let shown: ActiveThemePack | null = null;
    const follow = () => {
      const active = packs.snapshot().active;
      if (active?.id === shown?.id && active?.mode === shown?.mode) {
        return;
      }
      shown = active === null ? null : { id: active.id, mode: active.mode };
      theme.setPack(shown);
    };
    follow();
    const stop = packs.subscribe(follow);
    return () => {
      stop();
      theme.dispose();
      controller.current = null;
    };
  }, [packs]);

  useEffect(() => {
    controller.current?.setChoice(choice);
  }, [choice]);

  const setChoice = useCallback((next: ThemeChoice) => {
    writeTheme(next);
    setChoiceState(next);
  }, []);

  return { choice, setChoice };
}

// The interface size: applied once at mount, then on every step
// (+1, -1, or 0 for back to 1).
export function useInterfaceSize(): { size: number; step: (direction: 1 | -1 | 0) => void } {
  const [size, setSize] = useState(() => readZoom());
  useEffect(() => {
    void applyZoom(size);
  }, [size]);

  const step = useCallback((direction: 1 | -1 | 0) => setSize((current) => stepZoom(current, direction)), []);
  return { size, step };
}

// The code look, kept on the document element.
export function useCodeLook(): [CodeLook, (look: CodeLook) => void] {
  const [look, setLookState] = useState(() => readCodeLook());

  useEffect(() => {
    const root = globalThis.document?.documentElement;
    if (root) {
      applyCodeLook(root, look);
    }
  }, [look]);

  const setLook = useCallback((next: CodeLook) => {
    writeCodeLook(next);
    setLookState(next);
  }, []);
  return [look, setLook];
}

// The shell's navigation, with the plugin back guard and the page events
// by which plugin screens move between settings sections. `prepare` hears
// each section about to be shown by a "go", before it is drawn.
export function useNavigation(prepare: (section: Section) => void = () => undefined): {
  nav: NavState;
  dispatch: (action: NavAction) => void;
  back: () => void;
} {
  const [nav, setNav] = useState<NavState>(INITIAL_NAV);
  const guard = useRef<BackGuard | null>(null);
  const shown = useRef(nav.section);
  shown.current = nav.section;
  const prepareRef = useRef(prepare);
  prepareRef.current = prepare;

  const dispatch = useCallback((action: NavAction) => {
    if (action.type === 'go' && action.section !== shown.current) {
      prepareRef.current(action.section);
    }
    setNav((state) => navigate(state, action));
  }, []);
  // The guard runs once per press, outside the state updater.
  const back = useCallback(() => {
    if (guard.current?.handled()) {
      return;
    }
    setNav((state) => goBack(state, null));
  }, []);

  useEffect(() => {
    const backGuard = new BackGuard(window);
    guard.current = backGuard;
    const onNavigate = (event: Event) => {
      const action = navigateActionFor((event as CustomEvent<unknown>).detail);
      // The conflicts screen is entered by the shell once the open note is saved.
      if (action !== null && !(action.type === 'go' && action.section === 'sync-conflicts')) {
        dispatch(action);
      }
    };
    const onSettingsBack = () => dispatch({ type: 'settings-home' });
    window.addEventListener(SETTINGS_NAVIGATE_EVENT, onNavigate);
    window.addEventListener(SETTINGS_BACK_EVENT, onSettingsBack);
    return () => {
      backGuard.dispose();
      guard.current = null;
      window.removeEventListener(SETTINGS_NAVIGATE_EVENT, onNavigate);
      window.removeEventListener(SETTINGS_BACK_EVENT, onSettingsBack);
    };
  }, [dispatch]);

  return { nav, dispatch, back };
}
