// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';

import { notifyWorkspaceChanged } from '../../../bridge/events';
import { BacklinksSection, useBacklinks } from '../../../editor/links/BacklinksSection';
import type { LinkObject } from '../../../editor/links/wiki_links';
import { fakeBridge } from '../../fake_bridge';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const obj = (id: string, title: string, content = ''): LinkObject => ({ id, title, content, props: '{}', updated_at: 1 });

function Harness({ open, objects, onOpen }: { open: LinkObject; objects: LinkObject[]; onOpen: (o: LinkObject) => void }) {
  return <BacklinksSection backlinks={useBacklinks(open, objects)} onOpen={onOpen} />;
}

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

describe('BacklinksSection', () => {
  it('lists link and relation sources, opens them on click, and reloads relations with the list', async () => {
    const bridge = fakeBridge({ list_relations: () => [{ from_id: 'dep', to_id: 'open', kind: 'depends_on' }] });
    const host = document.createElement('div');
    document.body.replaceChildren(host);
    const open = obj('open', 'Target');
    const opened: string[] = [];
    let objects = [open, obj('dep', 'Dependent'), obj('linker', '', 'see [[target]] now')];
    root = createRoot(host);
    await act(async () => root!.render(<Harness open={open} objects={objects} onOpen={(o) => opened.push(o.id)} />));

    const rows = [...host.querySelectorAll<HTMLButtonElement>('.core-backlink-row')];
    expect(rows.map((r) => [r.title, r.textContent])).toEqual([
      ['Open source note', 'Untitled notesee [[target]] now'],
      ['Open source note', 'DependentDepends on this'],
    ]);
    expect(host.querySelector('.core-backlinks-count')!.textContent).toBe('2');
    act(() => rows[1].click());
    expect(opened).toEqual(['dep']);

    objects = [open];
    await act(async () => root!.render(<Harness open={open} objects={objects} onOpen={() => {}} />));
    expect(bridge.callsOf('list_relations')).toEqual([{ objectId: 'open' }, { objectId: 'open' }]);
    expect(host.querySelector('.core-backlinks')!.textContent).toBe(
      'Backlinks 0No backlinks yetLink another note with [[title]] to see it here.',
    );
  });

  it('does not reload relations while only the open title is typed into the list', async () => {
    const bridge = fakeBridge({ list_relations: () => [] });
    const host = document.createElement('div');
    document.body.replaceChildren(host);
    const open = obj('open', 'Target');
    const other = obj('linker', 'Linker', 'see [[Target]]');
    root = createRoot(host);
    const show = (objects: LinkObject[]) => act(async () => root!.render(<Harness open={open} objects={objects} onOpen={() => {}} />));
    await show([open, other]);
    await show([{ ...open, title: 'Targe' }, other]);
    await show([{ ...open, title: 'Targ' }, other]);
    expect(bridge.callsOf('list_relations')).toHaveLength(1);
    expect(host.querySelector('.core-backlinks-count')!.textContent).toBe('1');
    // Any other change of the list is followed.
    await show([{ ...open, title: 'Targ' }, { ...other, content: 'no link' }]);
    expect(bridge.callsOf('list_relations')).toHaveLength(2);
    expect(host.querySelector('.core-backlinks-count')!.textContent).toBe('0');
  });

  it('reloads relations on a workspace change that leaves the list as it was', async () => {
    let relations = [{ from_id: 'dep', to_id: 'open', kind: 'depends_on' }];
    const bridge = fakeBridge({ list_relations: () => relations });
    const host = document.createElement('div');
    document.body.replaceChildren(host);
    const open = obj('open', 'Target');
    const objects = [open, obj('dep', 'Dependent'), obj('blocker', 'Blocker')];
    root = createRoot(host);
    await act(async () => root!.render(<Harness open={open} objects={objects} onOpen={() => {}} />));
    expect(host.querySelector('.core-backlinks-count')!.textContent).toBe('1');
    relations = [...relations, { from_id: 'blocker', to_id: 'open', kind: 'blocks' }];
    await act(async () => notifyWorkspaceChanged());
    expect(bridge.callsOf('list_relations')).toHaveLength(2);
    expect([...host.querySelectorAll('.core-backlink-context')].map((c) => c.textContent)).toEqual(['Blocked by this', 'Depends on this']);
  });
});
