// The weekly capacity schedule kept in a project's `_resourceSchedule`:
// setting, updating and removing allocations, and the person × week grid.
// No DOM here.
import { isRecordObject, type WorkRecord } from '../../common/work/records';
import { decimalOf, sum, toNumber } from './money';

export const SCHEDULE_KEY = '_resourceSchedule';

export interface Allocation {
  id: string;
  person: string;
  week: string;
  hours: number;
}

// The allocations of a props value; members that are not objects with text
// `person` and `week` are left out.
export function readSchedule(value: unknown): Allocation[] {
  if (!Array.isArray(value)) {
    return [];
  }
  return value
    .filter((entry): entry is Record<string, unknown> => isRecordObject(entry) && typeof entry.person === 'string' && typeof entry.week === 'string')
    .map((entry) => ({
      id: typeof entry.id === 'string' ? entry.id : '',
      person: entry.person as string,
      week: entry.week as string,
      hours: toNumber(decimalOf(entry.hours)),
    }));
}

const samePerson = (left: string, right: string) => left.toLowerCase() === right.toLowerCase();

// The schedule after setting `person`'s hours in `week`: the allocation of
// the same person (ignoring case) and week is updated, or removed when the
// hours are 0, blank or not a number; otherwise a new one is added.
export function setAllocation(schedule: readonly Allocation[], person: string, week: string, hoursText: string, newId: () => string = () => crypto.randomUUID()): Allocation[] {
  const who = person.trim();
  const when = week.trim();
  const hours = toNumber(decimalOf(hoursText));
  const index = schedule.findIndex((entry) => samePerson(entry.person, who) && entry.week === when);
  if (hours === 0) {
    return index === -1 ? [...schedule] : schedule.filter((_, at) => at !== index);
  }
  if (index !== -1) {
    return schedule.map((entry, at) => (at === index ? { ...entry, hours } : entry));
  }
  return [...schedule, { id: newId(), person: who, week: when, hours }];
}

const collators = new Map<string | undefined, Intl.Collator>();

function collatorFor(locale: string | undefined): Intl.Collator {
  let collator = collators.get(locale);
  if (collator === undefined) {
    collator = new Intl.Collator(locale);
    collators.set(locale, collator);
  }
  return collator;
}

export interface ScheduleGrid {
  weeks: string[];
  rows: { person: string; cells: (number | null)[]; total: number }[];
}

// One column per distinct week (text order), one row per person from the
// allocations and the time entries (locale order, one row per name
// ignoring case), with each row's total hours.
export function scheduleGrid(schedule: readonly Allocation[], timeEntries: readonly WorkRecord[], locale?: string): ScheduleGrid {
  const weeks = [...new Set(schedule.map((entry) => entry.week))].sort((left, right) => (left < right ? -1 : left > right ? 1 : 0));
  const people = new Map<string, string>();
  const addPerson = (name: string) => {
    const trimmed = name.trim();
    if (trimmed !== '' && !people.has(trimmed.toLowerCase())) {
      people.set(trimmed.toLowerCase(), trimmed);
    }
  };
  schedule.forEach((entry) => addPerson(entry.person));
  timeEntries.forEach((entry) => typeof entry.props.person === 'string' && addPerson(entry.props.person));
  const collator = collatorFor(locale);
  const rows = [...people.values()].sort(collator.compare).map((person) => {
    const mine = schedule.filter((entry) => samePerson(entry.person.trim(), person));
    const cells = weeks.map((week) => {
      const found = mine.filter((entry) => entry.week === week);
      return found.length === 0 ? null : toNumber(sum(found.map((entry) => decimalOf(entry.hours))));
    });
    return { person, cells, total: toNumber(sum(mine.map((entry) => decimalOf(entry.hours)))) };
  });
  return { weeks, rows };
}
