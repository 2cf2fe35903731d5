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
} from './navigation';
import { readCodeLook, readTheme, readZoom, writeCodeLook, writeTheme, type CodeLook, type ThemeChoice } from './prefs';

// The stored theme choice and the effective mode, following the system's
// preference live. `onModeChange` hears every later change of the mode.
export function useTheme(
  pack: ActiveThemePack | null,
  onModeChange?: (mode: ThemeMode) => void,
): { choice: ThemeChoice; mode: ThemeMode; setChoice: (choice: ThemeChoice) => void } {
  const [choice, setChoiceState] = useState<ThemeChoice>(() => readTheme());
  const [mode, setMode] = useState<ThemeMode>('paper');
  const controller = useRef<ThemeController | null>(null);
  const listener = useRef(onModeChange);
  listener.current = onModeChange;

  useEffect(() => {
    const theme = new ThemeController({
      choice: readTheme(),
      onModeChange: (next) => {
        setMode(next);
        listener.current?.(next);
      },
    });
    controller.current = theme;
    setMode(theme.mode);
    return () => {
      theme.dispose();
      controller.current = null;
    };
  }, []);

  useEffect(() => {
    controller.current?.setChoice(choice);
  }, [choice]);

  // Compared by value, so a fresh object with the same pack changes nothing.
  const packId = pack?.id ?? null;
  const packMode = pack?.mode ?? null;
  useEffect(() => {
    controller.current?.setPack(packId === null ? null : { id: packId, mode: packMode ?? '' });
  }, [packId, packMode]);

  const setChoice = useCallback((next: ThemeChoice) => {
    writeTheme(next);
    setChoiceState(next);
  }, []);

  return { choice, mode, setChoice };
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
// by which plugin screens move between settings sections.
export function useNavigation(): { nav: NavState; dispatch: (action: NavAction) => void; back: () => void } {
  const [nav, setNav] = useState<NavState>(INITIAL_NAV);
  const guard = useRef<BackGuard | null>(null);

  const dispatch = useCallback((action: NavAction) => setNav((state) => navigate(state, action)), []);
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
