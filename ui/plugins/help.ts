// Help knowledge plugins may read: one topic per Help page, then one per
// known plugin, each cut into sections at its headings.
import type { HelpTopic, HelpTopicSection, KnowledgeProvider, PluginState } from './types';

const HEADING = /^#{1,3} (.*)$/;
const FENCE = '```';

export function slugOf(heading: string): string {
  return heading
    .toLowerCase()
    .replace(/[^a-z0-9 ]/g, '')
    .trim()
    .replace(/ +/g, '-');
}

// Sections at lines starting with one to three "#" and a space, outside
// fenced code; sections without text are dropped, repeated slugs numbered.
export function sectionsOf(markdown: string): HelpTopicSection[] {
  const sections: { heading: string; lines: string[] }[] = [];
  let inFence = false;
  for (const line of markdown.split('\n')) {
    if (line.trimStart().startsWith(FENCE)) {
      inFence = !inFence;
    }
    const heading = inFence ? null : HEADING.exec(line);
    if (heading !== null) {
      sections.push({ heading: heading[1].trim(), lines: [] });
    } else if (sections.length > 0) {
      sections[sections.length - 1].lines.push(line);
    }
  }
  const seen = new Map<string, number>();
  const result: HelpTopicSection[] = [];
  for (const section of sections) {
    const text = section.lines.join('\n').trim();
    if (text === '') {
      continue;
    }
    const base = slugOf(section.heading);
    const count = (seen.get(base) ?? 0) + 1;
    seen.set(base, count);
    result.push({ heading: section.heading, slug: count === 1 ? base : `${base}-${count}`, text });
  }
  return result;
}

// The first paragraph that is not a heading, an image or a code fence.
export function summaryOf(markdown: string): string {
  for (const paragraph of markdown.split(/\n\s*\n/)) {
    const text = paragraph.trim();
    if (text !== '' && !text.startsWith('#') && !text.startsWith('![') && !text.startsWith(FENCE)) {
      return text;
    }
  }
  return '';
}

export function buildHelpTopics(provider: KnowledgeProvider, stateOf: (pluginId: string) => PluginState): HelpTopic[] {
  const topics: HelpTopic[] = [];
  for (const page of provider.pages()) {
    const state = page.pluginId === undefined ? 'enabled' : stateOf(page.pluginId);
    const topic: HelpTopic = {
      id: `core:${page.id}`,
      title: page.title,
      source: 'core',
      state,
      summary: summaryOf(page.body),
      keywords: page.keywords,
      sections: state === 'enabled' ? sectionsOf(page.body) : [],
      helpPageId: page.id,
    };
    if (page.pluginId !== undefined) {
      topic.pluginId = page.pluginId;
    }
    topics.push(topic);
  }
  const seen = new Set<string>();
  for (const plugin of provider.plugins()) {
    if (seen.has(plugin.id)) {
      continue;
    }
    seen.add(plugin.id);
    const state = stateOf(plugin.id);
    topics.push({
      id: `plugin:${plugin.id}`,
      title: plugin.name ?? plugin.id,
      source: 'plugin',
      pluginId: plugin.id,
      state,
      summary: plugin.description ?? '',
      keywords: '',
      sections: state === 'enabled' && plugin.guide !== undefined ? sectionsOf(plugin.guide) : [],
    });
  }
  return topics;
}
