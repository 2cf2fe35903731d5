// Screens look texts up through these hooks so that a change of language
// (the `corvane:preferences` event) renders them again.
import { useCallback, useSyncExternalStore } from 'react';

import type { Values } from './entries';
import { dateLocale, interfaceLanguage, onPreferencesChange, preferencesGeneration, t } from './texts';

// The number of `corvane:preferences` events so far; a component that
// calls it renders again on each one.
export function usePreferencesGeneration(): number {
  return useSyncExternalStore(onPreferencesChange, preferencesGeneration, preferencesGeneration);
}

// The core lookup, as a function whose identity changes with the language.
export function useT(): (text: string, values?: Values) => string {
  const generation = usePreferencesGeneration();
  return useCallback((text: string, values?: Values) => t(text, values), [generation]);
}

export function useInterfaceLanguage(): { language: string; dateLocale: string } {
  usePreferencesGeneration();
  return { language: interfaceLanguage(), dateLocale: dateLocale() };
}
