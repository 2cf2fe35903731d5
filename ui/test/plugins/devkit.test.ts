// The author pack's generator (scripts/devkit): the texts it finds in the
// page's sources, and the English string list it makes of the real page.
import { readFileSync } from 'node:fs';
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

describe('the pack documents the 1.29 vocabulary', () => {
  const root = path.resolve(__dirname, '../../..');
  const read = (file: string) => readFileSync(path.join(root, file), 'utf8');
  const typings = read('ui/plugins/corvane-plugin-api.d.ts');
  const reference = read('src/extensions/devkit/REFERENCE.md');
  const themes = read('src/extensions/devkit/THEME_PACKS.md');
  const vocabulary = {
    permissions: ['data.read', 'data.write', 'relations.write', 'workspace.ui', 'editor.extension', 'data.sync', 'network',
      'notifications', 'media.read', 'media.write'],
    retired: ['filesystem.read', 'filesystem.write', 'files.private', 'files.granted'],
    slots: ['workspace.sidebar', 'workspace.ribbon', 'editor.toolbar', 'editor.footer', 'object.properties',
      'settings.section', 'workspace.corner'],
    events: ['object.created', 'object.updated', 'object.trashed', 'object.opened', 'relation.created', 'relation.deleted',
      'workspace.changed', 'theme.changed', 'app.ready'],
    tabTypes: ['space', 'folder', 'project', 'whiteboard', 'table'],
  };

  it.each(Object.entries(vocabulary))('%s in the typings and the reference', (_, names) => {
    for (const name of names) {
      expect(typings).toContain(`'${name}'`);
      expect(reference).toContain(name);
    }
  });

  it('names every context member and the constants', () => {
    for (const member of ['manifest', 'permissions', 'data', 'oauth', 'commands', 'views', 'settings', 'ui', 'editor',
      'events', 'scheduler', 'notifications', 'storage', 'store', 'i18n', 'help']) {
      expect(typings).toMatch(new RegExp(`^  ${member}: `, 'm'));
      expect(reference).toContain(`| \`${member}\` |`);
    }
    expect(typings).toContain("EXTENSION_API_VERSION: '1.29'");
    for (const constant of ['PLUGIN_PERMISSIONS', 'RETIRED_PERMISSIONS', 'UI_SLOTS', 'CORE_EVENTS', 'OBJECT_TAB_TYPES']) {
      expect(typings).toContain(`export declare const ${constant}`);
    }
  });

  it('lists every theme token', () => {
    for (const token of ['background', 'surface', 'raised', 'hover', 'active', 'border', 'border-subtle', 'text', 'muted',
      'faint', 'accent', 'accent-hover', 'on-accent', 'selected', 'selected-soft', 'danger', 'success', 'warning',
      'font-sans', 'font-serif', 'font-mono']) {
      expect(themes).toContain(`\`${token}\``);
    }
    for (const layout of ['app-backdrop', 'sidebar-background', 'sidebar-filter', 'main-background', 'editor-font-size',
      'editor-line-height']) {
      expect(themes).toContain(`--corvane-${layout}`);
    }
  });
});
