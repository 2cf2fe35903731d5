// @vitest-environment jsdom
// A section about to be shown hears so before it is drawn, and a plugin view
// drawn from a loader descriptor is asked to start its reads.
import { act } from 'react';
import { describe, expect, it } from 'vitest';

import { useNavigation } from '../../shell/hooks';
import { SETTINGS_NAVIGATE_EVENT } from '../../shell/navigation';
import { prepareDescriptor } from '../../shell/plugins/DescriptorView';
import { usePageRig } from '../settings/page_rig';

const rig = usePageRig();

describe('turning to a section', () => {
  it('tells each change of section before drawing it, not a repeat of the shown one', async () => {
    const heard: string[] = [];
    function Nav() {
      const { nav } = useNavigation((section) => heard.push(section));
      return <p className="shown">{nav.section}</p>;
    }
    await rig.render(<Nav />);
    const go = (section: string) => act(() => void window.dispatchEvent(new CustomEvent(SETTINGS_NAVIGATE_EVENT, { detail: { section } })));
    go('notes');
    go('plugin-view:acme.tool:surface');
    go('plugin-view:acme.tool:surface');
    go('help');
    expect(heard).toEqual(['plugin-view:acme.tool:surface', 'help']);
    expect(rig.host.querySelector('.shown')?.textContent).toBe('help');
  });

  it.each([
    ['a loader with a prepare', true, false],
    ['a loader whose prepare throws', true, true],
    ['a loader without one', false, false],
  ])('asks %s to prepare, and a failure stays with the view', (_name, hasPrepare, throws) => {
    let prepared = 0;
    const prepare = () => {
      prepared += 1;
      if (throws) {
        throw new Error('no reads');
      }
    };
    const descriptor = { kind: 'react-loader', loader: async () => ({ default: () => null }), context: null, ...(hasPrepare ? { prepare } : {}) };
    expect(() => prepareDescriptor(descriptor)).not.toThrow();
    expect(prepared).toBe(hasPrepare ? 1 : 0);
  });

  it('leaves descriptors that draw nothing alone', () => {
    expect(() => prepareDescriptor({ kind: 'builtin-settings', capability: 'x', prepare: () => {
      throw new Error('not a loader');
    } })).not.toThrow();
    expect(() => prepareDescriptor(null)).not.toThrow();
  });
});
