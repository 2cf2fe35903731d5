// The Manuscript tab: the outline of parts, chapters and scenes.
import type { TabProps } from './TypewriterSurface';
import { useManuscript } from './use_manuscript';
import { outlineRows } from './outline';

export function ManuscriptTab({ context, manuscriptId }: TabProps) {
  const state = useManuscript(context, manuscriptId);
  const rows = state.outline === null ? [] : outlineRows(state.outline);
  return (
    <section className="tw-manuscript">
      <ul className="tw-outline">
        {rows.map((row) => (
          <li key={row.id}>{row.member.object.title}</li>
        ))}
      </ul>
    </section>
  );
}
