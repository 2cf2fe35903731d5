// What the Market tab shows of the market's entries: the search filter, the
// official and community groups, a row's status and the action's tooltip.
// English texts, looked up by the caller. Pure.
import type { MarketEntry } from '../../plugins/market/market';

export function matchingEntries(entries: readonly MarketEntry[], query: string): MarketEntry[] {
  const needle = query.trim().toLowerCase();
  if (needle === '') {
    return [...entries];
  }
  return entries.filter((entry) => entry.name.toLowerCase().includes(needle) || entry.id.toLowerCase().includes(needle));
}

export function marketGroups(entries: readonly MarketEntry[]): { official: MarketEntry[]; community: MarketEntry[] } {
  return { official: entries.filter((entry) => entry.official), community: entries.filter((entry) => !entry.official) };
}

// "Installing…", "Update", "Installed" or "New".
export function rowStatus(entry: MarketEntry, busy: boolean): string {
  if (busy) {
    return 'Installing…';
  }
  if (entry.isNewer) {
    return 'Update';
  }
  return entry.installedVersion !== null ? 'Installed' : 'New';
}

export const NEEDS_OTHER_API = 'This build does not offer the API this plugin needs';

export function actionTooltip(entry: MarketEntry): string {
  if (entry.problem !== null) {
    return entry.problem;
  }
  if (entry.upToDate) {
    return 'Already installed at this version';
  }
  return entry.compatible ? 'Download and install this plugin' : NEEDS_OTHER_API;
}

// Entries that update an installed official plugin: newer and installable.
export function officialUpdates(entries: readonly MarketEntry[]): Map<string, MarketEntry> {
  return new Map(entries.filter((entry) => entry.official && entry.isNewer && entry.installable).map((entry) => [entry.id, entry]));
}

