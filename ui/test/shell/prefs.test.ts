import { describe, expect, it } from 'vitest';

import { MATRIX_SELECTION_KEY, readBuiltinSelection, readStoredSelection, DEFAULT_SELECTION } from '../../shell/builtin_selection';
import * as prefs from '../../shell/prefs';
import { memoryStorage, throwingStorage } from './storage';

// Each reader with its key, its default, and stored texts that must read as
// the default (missing is covered for all).
const readers: { name: string; key: string; read: (s: prefs.StorageLike | null) => unknown; fallback: unknown; bad: string[] }[] = [
  { name: 'theme', key: prefs.THEME_KEY, read: prefs.readTheme, fallback: 'paper', bad: ['dark', '', '"night"'] },
  { name: 'density', key: prefs.DENSITY_KEY, read: prefs.readDensity, fallback: 'comfortable', bad: ['Compact', 'tight'] },
  { name: 'focus', key: prefs.FOCUS_KEY, read: prefs.readFocusWanted, fallback: false, bad: ['yes', '1', 'TRUE'] },
  { name: 'stats', key: prefs.STATS_KEY, read: prefs.readStatsShown, fallback: true, bad: ['no', '0', ''] },
  { name: 'print', key: prefs.PRINT_KEY, read: prefs.readPrintSettings, fallback: prefs.DEFAULT_PRINT, bad: ['{', '[1]', '7', 'null'] },
  { name: 'expanded', key: prefs.EXPANDED_KEY, read: prefs.readExpanded, fallback: [], bad: ['{"a":1}', 'not json', '"a"'] },
  { name: 'tree mode', key: prefs.TREE_MODE_KEY, read: prefs.readTreeMode, fallback: 'auto', bad: ['Manual'] },
  { name: 'favourite', key: prefs.FAVOURITE_KEY, read: prefs.readFavourite, fallback: null, bad: [''] },
  { name: 'zoom', key: prefs.UI_ZOOM_KEY, read: prefs.readZoom, fallback: 1, bad: ['1.2', 'big', '', ' ', '0', '2', 'Infinity'] },
  { name: 'code look', key: prefs.CODE_LOOK_KEY, read: prefs.readCodeLook, fallback: prefs.DEFAULT_CODE_LOOK, bad: ['{', '[]', '{"size":17,"lineHeight":"1.7","wrap":"none","tabSize":3}'] },
  { name: 'notice sound', key: prefs.NOTICE_SOUND_KEY, read: prefs.readNoticeSound, fallback: 'none', bad: ['beep'] },
  { name: 'theme pack', key: prefs.THEME_PACK_KEY, read: prefs.readThemePack, fallback: null, bad: [''] },
  { name: 'matrix selection', key: MATRIX_SELECTION_KEY, read: readBuiltinSelection, fallback: DEFAULT_SELECTION, bad: ['{', '"corvane.views"', '{"0":"corvane.views"}', '["corvane.views",3]', '[null]'] },
];

describe('tolerant preference reads', () => {
  it.each(readers)('$name: missing, malformed, unreadable storage and no storage give the default', ({ key, read, fallback, bad }) => {
    expect(read(memoryStorage())).toEqual(fallback);
    for (const value of bad) {
      expect(read(memoryStorage({ [key]: value })), JSON.stringify(value)).toEqual(fallback);
    }
    expect(read(throwingStorage)).toEqual(fallback);
    expect(read(null)).toEqual(fallback);
  });

  it('reads valid stored values', () => {
    const s = memoryStorage({
      [prefs.THEME_KEY]: 'system',
      [prefs.DENSITY_KEY]: 'compact',
      [prefs.FOCUS_KEY]: 'true',
      [prefs.STATS_KEY]: 'false',
      [prefs.EXPANDED_KEY]: '["a", 7, "b"]',
      [prefs.UI_ZOOM_KEY]: '1.25',
      [prefs.CODE_LOOK_KEY]: '{"size":18,"lineHeight":1.3,"wrap":"scroll","tabSize":2}',
      [prefs.NOTICE_SOUND_KEY]: 'bell',
      [MATRIX_SELECTION_KEY]: '["corvane.finance","someone.plugin"]',
    });
    expect(prefs.readTheme(s)).toBe('system');
    expect(prefs.readDensity(s)).toBe('compact');
    expect(prefs.readFocusWanted(s)).toBe(true);
    expect(prefs.readStatsShown(s)).toBe(false);
    expect(prefs.readExpanded(s)).toEqual(['a', 'b']);
    expect(prefs.readZoom(s)).toBe(1.25);
    expect(prefs.readCodeLook(s)).toEqual({ size: 18, lineHeight: 1.3, wrap: 'scroll', tabSize: 2 });
    expect(prefs.readNoticeSound(s)).toBe('bell');
    expect(readBuiltinSelection(s)).toEqual(['corvane.finance', 'someone.plugin']);
  });

  it('keeps the valid fields of a partly wrong code look', () => {
    const s = memoryStorage({ [prefs.CODE_LOOK_KEY]: '{"size":16,"lineHeight":2,"wrap":"scroll"}' });
    expect(prefs.readCodeLook(s)).toEqual({ size: 16, lineHeight: 1.55, wrap: 'scroll', tabSize: 8 });
  });

  it.each([
    ['{"fontPt":30,"marginMm":-5}', { fontPt: 20, marginMm: 0 }],
    ['{"fontPt":"big","marginMm":null}', { fontPt: 7, marginMm: 0 }],
    ['{"fontPt":12.5,"title":false,"date":"yes","wideImages":true}', { fontPt: 12.5, marginMm: 18, title: false, date: false, wideImages: true }],
  ])('print settings %s clamp per field', (stored, expected) => {
    expect(prefs.readPrintSettings(memoryStorage({ [prefs.PRINT_KEY]: stored }))).toEqual({ ...prefs.DEFAULT_PRINT, ...expected });
  });

  it('collapses the sidebar widgets by default only on low windows', () => {
    expect(prefs.readWidgetsCollapsed(800, memoryStorage())).toBe(true);
    expect(prefs.readWidgetsCollapsed(801, memoryStorage())).toBe(false);
    expect(prefs.readWidgetsCollapsed(600, memoryStorage({ [prefs.WIDGETS_COLLAPSED_KEY]: 'false' }))).toBe(false);
    expect(prefs.readWidgetsCollapsed(1200, memoryStorage({ [prefs.WIDGETS_COLLAPSED_KEY]: 'true' }))).toBe(true);
    expect(prefs.readWidgetsCollapsed(1200, throwingStorage)).toBe(false);
  });

  it('reads an unsaved draft only when both fields are texts', () => {
    const key = prefs.UNSAVED_DRAFT_PREFIX + 'n1';
    expect(prefs.readUnsavedDraft('n1', memoryStorage({ [key]: '{"title":"T","content":"C"}' }))).toEqual({ title: 'T', content: 'C' });
    expect(prefs.readUnsavedDraft('n1', memoryStorage({ [key]: '{"title":"T"}' }))).toBeNull();
    expect(prefs.readUnsavedDraft('n1', memoryStorage({ [key]: '{' }))).toBeNull();
  });

  it('tells an absent or invalid stored selection from a valid one', () => {
    expect(readStoredSelection(memoryStorage())).toBeNull();
    expect(readStoredSelection(memoryStorage({ [MATRIX_SELECTION_KEY]: 'corvane.views' }))).toBeNull();
    expect(readStoredSelection(memoryStorage({ [MATRIX_SELECTION_KEY]: '[]' }))).toEqual([]);
  });
});

describe('preference writes', () => {
  it('round-trip through storage', () => {
    const s = memoryStorage();
    prefs.writeTheme('night', s);
    prefs.writeZoom(0.9, s);
    prefs.writeCodeLook({ size: 11, lineHeight: 1.9, wrap: 'scroll', tabSize: 4 }, s);
    prefs.writePrintSettings({ fontPt: 9, marginMm: 10, title: false, date: true, wideImages: true }, s);
    prefs.writeExpanded(['x'], s);
    prefs.writeUnsavedDraft('n1', { title: 'T', content: 'C' }, s);
    expect(prefs.readTheme(s)).toBe('night');
    expect(prefs.readZoom(s)).toBe(0.9);
    expect(prefs.readCodeLook(s)).toEqual({ size: 11, lineHeight: 1.9, wrap: 'scroll', tabSize: 4 });
    expect(prefs.readPrintSettings(s)).toEqual({ fontPt: 9, marginMm: 10, title: false, date: true, wideImages: true });
    expect(prefs.readExpanded(s)).toEqual(['x']);
    expect(prefs.readUnsavedDraft('n1', s)).toEqual({ title: 'T', content: 'C' });
  });

  it('removes the favourite and the theme pack when cleared', () => {
    const s = memoryStorage();
    prefs.writeFavourite('o1', s);
    prefs.writeThemePack('acme.dark', s);
    expect([prefs.readFavourite(s), prefs.readThemePack(s)]).toEqual(['o1', 'acme.dark']);
    prefs.writeFavourite(null, s);
    prefs.writeThemePack(null, s);
    expect(s.data.size).toBe(0);
  });

  it('ignore storage that throws', () => {
    expect(() => {
      prefs.writeTheme('night', throwingStorage);
      prefs.writeFavourite(null, throwingStorage);
      prefs.writeCodeLook(prefs.DEFAULT_CODE_LOOK, throwingStorage);
      prefs.clearUnsavedDraft('x', throwingStorage);
    }).not.toThrow();
  });
});
