// The Progress tab: total, streak, heat map, target and the exports.
import type { TabProps } from './TypewriterSurface';
import { useManuscript } from './use_manuscript';

export function ProgressTab({ context, manuscriptId }: TabProps) {
  const state = useManuscript(context, manuscriptId);
  return <section className="tw-progress">{state.total}</section>;
}
