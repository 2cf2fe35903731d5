// @vitest-environment jsdom
import { act, useState } from 'react';
import { describe, expect, it } from 'vitest';

import { TagEditor } from '../../../builtins/properties/TagEditor';
import { usePageRig } from '../../settings/page_rig';

const rig = usePageRig();
const KNOWN = ['backend', 'backlog', 'frontend'];

function Harness({ initial }: { initial: string[] }) {
  const [tags, setTags] = useState(initial);
  return (
    <TagEditor
      tags={tags}
      label="Labels"
      t={(text, values) => text.replace('{tag}', String(values?.tag ?? ''))}
      suggest={(typed) => KNOWN.filter((tag) => tag.includes(typed.trim().toLowerCase()) && !tags.includes(tag))}
      onChange={setTags}
    />
  );
}

const input = () => rig.host.querySelector<HTMLInputElement>('input')!;
const chips = () => [...rig.host.querySelectorAll('.core-tag-chip')].map((chip) => chip.firstChild?.textContent);

function type(text: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input(), text);
    input().dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const key = (name: string) => act(() => void input().dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true })));

describe('tag editor', () => {
  it('adds trimmed text on Enter, "," and leaving; skips empty and present tags', async () => {
    await rig.render(<Harness initial={['urgent']} />);
    type('  design ');
    key('Enter');
    type('urgent');
    key(',');
    type('   ');
    key('Enter');
    type('later');
    act(() => input().dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    expect(chips()).toEqual(['urgent', 'design', 'later']);
  });

  it('Tab takes the highlighted suggestion, or the first; a chip button removes its tag', async () => {
    await rig.render(<Harness initial={[]} />);
    type('back');
    expect([...rig.host.querySelectorAll('[role="option"]')].map((o) => o.textContent)).toEqual(['backend', 'backlog']);
    key('ArrowDown');
    key('ArrowDown');
    key('Tab');
    type('end');
    key('Tab');
    expect(chips()).toEqual(['backlog', 'backend']);
    act(() => rig.host.querySelector<HTMLButtonElement>('button[aria-label="Remove backlog"]')!.click());
    expect(chips()).toEqual(['backend']);
  });
});
