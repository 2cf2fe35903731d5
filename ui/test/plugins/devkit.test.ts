// The author pack's generator (scripts/devkit): the texts it finds in the
// page's sources, and the English string list it makes of the real page.
import { createRequire } from 'node:module';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

import { NEVER_TRANSLATED } from '../../i18n';
import { pl } from '../../i18n/pl';
import type { CorvanePlugin, PluginContext } from '../../plugins/corvane-plugin-api';

interface EnglishPack {
  locale: string;
  name: string;
  strings: { app: Record<string, string> };
  untranslatable: string[];
}
const devkit = createRequire(import.meta.url)('../../../scripts/devkit') as {
  lookupTexts(source: string): string[];
  englishPack(uiDir: string): EnglishPack;
  PACK_FILES: { path: string }[];
};

describe('texts handed to the lookup', () => {
  it.each([
    ["t('Plain')", ['Plain']],
    ['t("Double") + t(`Template`)', ['Double', 'Template']],
    ["t(open ? 'Collapse {title}' : 'Expand {title}', { title: 'no' })", ['Collapse {title}', 'Expand {title}']],
    ["t(kind === 'no' ? 'Yes' : 'Also')", ['Yes', 'Also']],
    ["t(label(\"no\")) + t(`${x} no`) + t(['no'][0])", []],
    ["ctx.i18n.t('no'); other?.t('no'); function t(text) {}", []],
    ["const tr = useT();\nreturn tr('Aliased');", ['Aliased']],
    ["// t('no')\n/* t('no') */ const r = /['\"]/g; t('After a regex')", ['After a regex']],
    ["t('It\\'s \\u00e9scaped')", ["It's éscaped"]],
  ])('%s', (source, texts) => {
    expect(devkit.lookupTexts(source)).toEqual(texts);
  });
});

describe('the English string list of this page', () => {
  const pack = devkit.englishPack(path.resolve(__dirname, '../..'));

  it('maps every text to itself and covers the built-in Polish catalogue', () => {
    expect(pack.locale).toBe('en');
    expect(pack.name).toBe('English');
    for (const [key, value] of Object.entries(pack.strings.app)) {
      expect(value).toBe(key);
    }
    for (const key of Object.keys(pl)) {
      expect(pack.strings.app).toHaveProperty([key]);
    }
    expect(pack.strings.app).toHaveProperty(['Show Corvane']);
  });

  it('keeps the never-translated texts apart', () => {
    expect(pack.untranslatable).toEqual([...NEVER_TRANSLATED]);
    for (const text of NEVER_TRANSLATED) {
      expect(pack.strings.app).not.toHaveProperty([text]);
    }
  });

  it('lists fourteen pack files, the list last', () => {
    expect(devkit.PACK_FILES).toHaveLength(14);
    expect(devkit.PACK_FILES.at(-1)?.path).toBe('examples/language/en.json');
  });
});

// The starter plugin's shape, checked against the typings by the type check
// (tsc -p test), which fails the build when the two part ways.
export const starterPlugin: CorvanePlugin = {
  manifest: { id: 'acme.focus', name: 'My plugin', version: '0.1.0', apiVersion: '1.29', permissions: ['workspace.ui'] },
  onload(context: PluginContext) {
    context.commands.register({ id: 'hello', name: 'Say hello', execute: () => ({ ok: true }) });
    context.ui.registerSlot('workspace.sidebar', {
      id: 'panel',
      mount({ container }) {
        const box = container.ownerDocument.createElement('div');
        container.append(box);
        return { dispose: () => box.remove() };
      },
    });
  },
};
