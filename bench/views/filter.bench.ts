// A five-condition view filter over 100,000 records: the filter language's
// compiled predicate against the same filter written by hand as one plain
// predicate, over the same records in the same run. Run through run.sh.
import { bench, describe } from 'vitest';

import { compileFilter } from '../../ui/common/work/filter';
import type { WorkRecord } from '../../ui/common/work/records';
import { generatedRecords } from './records';

const RECORD_COUNT = 100_000;
const NOW = new Date(2026, 5, 10, 12, 0);
// Long enough for a steady median on a shared machine.
const SAMPLE_TIME_MS = 3000;
const records = generatedRecords(RECORD_COUNT);

const condition = (field: string, operator: string, value: string) => ({ kind: 'condition', field, operator, value });
const FILTER = {
  kind: 'group',
  combinator: 'and',
  children: [
    condition('type', 'equals', 'task'),
    condition('status', 'not_equals', 'done'),
    { kind: 'group', combinator: 'or', children: [condition('priority', 'equals', 'high'), condition('tags', 'contains', 'urgent')] },
    condition('due', 'lt', '2026-06-01'),
    condition('estimate', 'gt', '3'),
  ],
};

function text(value: unknown): string {
  if (value === undefined || value === null) {
    return '';
  }
  return Array.isArray(value) ? value.join(', ') : String(value);
}

function handWritten(record: WorkRecord): boolean {
  const { props } = record;
  const due = text(props.due);
  const estimate = props.estimate;
  return (
    record.object.type.toLowerCase() === 'task' &&
    text(props.status).toLowerCase() !== 'done' &&
    (text(props.priority).toLowerCase() === 'high' || text(props.tags).toLowerCase().includes('urgent')) &&
    due !== '' &&
    due.toLowerCase() < '2026-06-01' &&
    typeof estimate === 'number' &&
    estimate > 3
  );
}

const expected = records.filter(handWritten).length;

describe('five-condition view filter over 100,000 records', () => {
  bench('hand-written predicate (baseline)', () => {
    if (records.filter(handWritten).length !== expected) {
      throw new Error('baseline miscounted');
    }
  }, { time: SAMPLE_TIME_MS });
  bench('compiled view filter', () => {
    if (records.filter(compileFilter(FILTER, NOW)).length !== expected) {
      throw new Error('view filter disagrees with the baseline');
    }
  }, { time: SAMPLE_TIME_MS });
});
