import { describe, expect, it } from 'vitest';
import { buildHelpTopics, sectionsOf, slugOf, summaryOf } from '../../plugins/help';

describe('sections', () => {
  it('cuts at headings outside code, drops empty sections and numbers repeated slugs', () => {
    const guide = [
      'Intro before any heading.',
      '# Getting started!',
      'First steps.',
      '```',
      '# not a heading',
      '```',
      '## Empty',
      '',
      '#### Too deep stays text',
      '### Getting  Started',
      'Again.',
      '#No space',
    ].join('\n');
    expect(sectionsOf(guide)).toEqual([
      { heading: 'Getting started!', slug: 'getting-started', text: 'First steps.\n```\n# not a heading\n```' },
      { heading: 'Empty', slug: 'empty', text: '#### Too deep stays text' },
      { heading: 'Getting  Started', slug: 'getting-started-2', text: 'Again.\n#No space' },
    ]);
  });

  it.each([
    ['Łódź & Co. 2', 'd-co-2'],
    ['  Many   spaces  ', 'many-spaces'],
  ])('slug of %j is %j', (heading, slug) => {
    expect(slugOf(heading)).toBe(slug);
  });

  it('summarises with the first plain paragraph', () => {
    expect(summaryOf('# Title\n\n![shot](a.png)\n\n```\ncode\n```\n\nThe point.\nStill it.\n\nLater.')).toBe('The point.\nStill it.');
  });
});

describe('topics', () => {
  it('lists pages, then each plugin once, with sections only while enabled', () => {
    const states: Record<string, 'enabled' | 'failed' | 'disabled'> = { 'acme.on': 'enabled', 'acme.off': 'failed' };
    const topics = buildHelpTopics(
      {
        pages: () => [
          { id: 'start', title: 'Start', keywords: 'begin', body: 'Hello.\n# Part\nText.' },
          { id: 'board', title: 'Board', keywords: '', body: 'Boards.\n# Use\nText.', pluginId: 'acme.off' },
        ],
        plugins: () => [
          { id: 'acme.on', name: 'On', description: 'Does things', guide: '# How\nLike so.' },
          { id: 'acme.on', name: 'Again' },
          { id: 'acme.off', guide: '# How\nLike so.' },
        ],
      },
      (id) => states[id] ?? 'disabled',
    );
    expect(topics.map((t) => [t.id, t.title, t.state, t.summary, t.sections.length])).toEqual([
      ['core:start', 'Start', 'enabled', 'Hello.\n# Part\nText.', 1],
      ['core:board', 'Board', 'failed', 'Boards.\n# Use\nText.', 0],
      ['plugin:acme.on', 'On', 'enabled', 'Does things', 1],
      ['plugin:acme.off', 'acme.off', 'failed', '', 0],
    ]);
    expect(topics[1]).toMatchObject({ pluginId: 'acme.off', helpPageId: 'board', source: 'core' });
  });
});
