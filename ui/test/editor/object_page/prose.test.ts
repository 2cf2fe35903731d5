// Which prose profile the object page applies, and the font it reads.
import { describe, expect, it } from 'vitest';

import { proseProfileFor } from '../../../editor/object_page/prose';
import type { ExtensionSnapshot } from '../../../plugins/types';

function plugin(pluginId: string, proseProfiles: ExtensionSnapshot['proseProfiles']): ExtensionSnapshot {
  return { pluginId, commands: [], views: [], settings: [], codeBlocks: [], objectTabs: [], slots: {}, providedTypes: [], proseProfiles };
}

const SNAPSHOT = [
  plugin('acme.prose', [
    { pluginId: 'acme.prose', pluginName: 'Acme', match: { propEquals: { key: 'acme.prose.mode', value: 'on' } }, profile: { focusMode: false } },
  ]),
  plugin('corvane.typewriter', [
    {
      pluginId: 'corvane.typewriter',
      pluginName: 'Typewriter',
      match: { types: ['corvane.typewriter.scene'] },
      profile: { dashList: false, focusMode: true, pageBreaks: true, fontProp: 'font', fontMap: { times: "'Times New Roman', Times, serif" } },
    },
  ]),
];

describe('prose profile of the open object', () => {
  it.each([
    ['a plain note has none', { type: 'note', props: '{}' }, null],
    [
      'a scene gets the type profile and its font',
      { type: 'corvane.typewriter.scene', props: '{"font":"times"}' },
      { pluginName: 'Typewriter', dashList: false, focusMode: true, pageBreaks: true, font: "'Times New Roman', Times, serif" },
    ],
    [
      'an unknown font leaves the page font',
      { type: 'corvane.typewriter.scene', props: '{"font":"toString"}' },
      { pluginName: 'Typewriter', dashList: false, focusMode: true, pageBreaks: true, font: null },
    ],
    [
      'a prop match applies to any type',
      { type: 'note', props: '{"acme.prose.mode":"on"}' },
      { pluginName: 'Acme', dashList: true, focusMode: false, pageBreaks: false, font: null },
    ],
    ['props that are not JSON match no prop', { type: 'note', props: 'nope' }, null],
  ])('%s', (_name, object, expected) => {
    expect(proseProfileFor(SNAPSHOT, object)).toEqual(expected);
  });
});
