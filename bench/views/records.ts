// The generated workspace of the views benchmark: records of four types with
// statuses, priorities, tags, due days and estimates, props parsed once.
import { toWorkRecords, type WorkObject } from '../../ui/common/work/records';

const TYPES = ['task', 'issue', 'note', 'task'];
const STATUSES = ['todo', 'in-progress', 'done', 'blocked', 'triage'];
const PRIORITIES = ['none', 'low', 'medium', 'high', 'urgent'];
const TAGS = [[], ['ui'], ['urgent', 'ui'], ['backend'], ['Urgent']];
const DAYS_IN_MONTH = 28;
const MONTHS = 12;
const ESTIMATES = 8;

export function generatedRecords(count: number) {
  const objects: WorkObject[] = [];
  for (let index = 0; index < count; index += 1) {
    const props: Record<string, unknown> = {
      status: STATUSES[index % STATUSES.length],
      priority: PRIORITIES[(index >> 1) % PRIORITIES.length],
      tags: TAGS[(index >> 2) % TAGS.length],
      estimate: index % ESTIMATES,
    };
    if (index % 7 !== 0) {
      const month = String(1 + (index % MONTHS)).padStart(2, '0');
      const day = String(1 + (index % DAYS_IN_MONTH)).padStart(2, '0');
      props.due = `2026-${month}-${day}`;
    }
    objects.push({ id: `r${index}`, type: TYPES[index % TYPES.length], title: `Record ${index}`, props: JSON.stringify(props), created_at: index, updated_at: index, parent_id: 'p' });
  }
  return toWorkRecords(objects);
}
