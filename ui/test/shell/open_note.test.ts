import { describe, expect, it } from 'vitest';

import type { StoredObject } from '../../bridge/core';
import { editNote, isNewerCopy, showNote } from '../../shell/open_note';

function stored(content: string, updatedAt = 10): StoredObject {
  return {
    id: 'n1',
    type: 'note',
    title: 'T',
    content,
    props: '{}',
    created_at: 1,
    updated_at: updatedAt,
    archived_at: null,
    trashed_at: null,
    parent_id: null,
  };
}

const LINES = '{"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"# Head"}]},{"type":"paragraph"},{"type":"paragraph","content":[{"type":"text","text":"- item"}]}]}';

describe('the open note', () => {
  it('shows the stored content as markdown, clean, with a new edit version', () => {
    const first = showNote(stored(LINES), null);
    expect(first).toMatchObject({ markdown: '# Head\n\n- item', baseline: '# Head\n\n- item', dirty: false, caret: null, updatedAt: 10 });
    // Markdown stored as such by the back end is edited unchanged.
    expect(showNote(stored('plain **md**'), null).markdown).toBe('plain **md**');
    // Showing again (a newer copy) still raises the version, so older results are recognised.
    expect(showNote(stored(LINES, 11), first).editVersion).toBe(first.editVersion + 1);
  });

  it('marks every edit dirty, even one back to the loaded text', () => {
    const shown = showNote(stored(LINES), null);
    const typed = editNote(shown, '# Head\n\n- item!', 15);
    const undone = editNote(typed, '# Head\n\n- item', 14);
    expect([typed.dirty, undone.dirty]).toEqual([true, true]);
    expect(undone.editVersion).toBe(shown.editVersion + 2);
    expect([undone.markdown, undone.caret, undone.baseline]).toEqual(['# Head\n\n- item', 14, '# Head\n\n- item']);
  });

  it('knows a newer copy by id, version or content', () => {
    const shown = showNote(stored(LINES), null);
    expect(isNewerCopy(shown, stored(LINES))).toBe(false);
    expect(isNewerCopy(shown, stored(LINES, 12))).toBe(true);
    expect(isNewerCopy(shown, { ...stored(LINES), id: 'n2' })).toBe(true);
    expect(isNewerCopy(shown, stored('other'))).toBe(true);
  });
});
