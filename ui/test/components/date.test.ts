import { describe, expect, it } from 'vitest';

import {
  commitTypedDate,
  datePlaceholder,
  displayValue,
  monthCells,
  monthTitle,
  parseTypedDate,
  parseTypedTime,
  rangeClick,
  todayValue,
  weekdayNames,
} from '../../shell/components/date_logic';

const asText = (typed: ReturnType<typeof parseTypedDate>) =>
  typed.kind !== 'date'
    ? typed.kind
    : `${typed.date.year}-${String(typed.date.month).padStart(2, '0')}-${String(typed.date.day).padStart(2, '0')}${typed.time === null ? '' : `T${typed.time}`}`;

describe('reading typed dates', () => {
  it.each([
    ['31.04.2024', 'pl', 'invalid'],
    ['29.02.2024', 'pl', '2024-02-29'],
    ['29.02.2023', 'en', 'invalid'],
    ['29.02.1900', 'en', 'invalid'],
    ['29.02.2000', 'en', '2000-02-29'],
    ['2024-04-31', 'en', 'invalid'],
    ['2024-13-01', 'en', 'invalid'],
    ['3.4.2024', 'en', '2024-04-03'],
    ['3/4/2024', 'en-GB', '2024-04-03'],
    ['3/4/2024', 'pl-PL', '2024-04-03'],
    ['3/4/2024', 'en', '2024-03-04'],
    ['3/4/2024', 'en-US', '2024-03-04'],
    ['13/4/2024', 'en-US', 'invalid'],
    ['  2024-05-06T07:08 ', 'en', '2024-05-06T07:08'],
    ['2024-05-06T24:00', 'en', 'invalid'],
    ['2024-05-06T7:08', 'en', 'invalid'],
    ['2024-5-6', 'en', 'invalid'],
    ['3.4.24', 'pl', 'invalid'],
    ['tomorrow', 'en', 'invalid'],
    ['   ', 'en', 'empty'],
  ])('%j in %s reads as %s', (typed, locale, expected) => {
    expect(asText(parseTypedDate(typed, locale))).toBe(expected);
  });

  it.each([
    ['pl', '2024-04-03', '03.04.2024', 'dd.mm.rrrr'],
    ['pl-PL', '2024-04-03T09:30', '03.04.2024', 'dd.mm.rrrr'],
    ['en', '2024-04-03', '2024-04-03', 'yyyy-mm-dd'],
    ['en-GB', '2024-04-03', '2024-04-03', 'yyyy-mm-dd'],
    ['de', '2024-04-03', '2024-04-03', 'yyyy-mm-dd'],
    ['plx', '2024-04-03', '2024-04-03', 'yyyy-mm-dd'],
    ['pl', '', '', 'dd.mm.rrrr'],
  ])('in %s, %s shows as %j', (locale, value, shown, placeholder) => {
    expect([displayValue(value, locale), datePlaceholder(locale)]).toEqual([shown, placeholder]);
  });
});

describe('committing typed text', () => {
  const base = { locale: 'pl', withTime: false };
  it.each([
    ['before min becomes min', '01.01.2024', '', { ...base, min: '2024-03-10' }, { kind: 'change', value: '2024-03-10' }],
    ['after max becomes max', '2024-12-31', '', { ...base, max: '2024-06-30' }, { kind: 'change', value: '2024-06-30' }],
    ['same date reports nothing', '5.3.2024', '2024-03-05', base, { kind: 'unchanged' }],
    ['clamped to the current value reports nothing', '01.01.2020', '2024-03-10', { ...base, min: '2024-03-10' }, { kind: 'unchanged' }],
    ['empty clears', '', '2024-03-05', base, { kind: 'change', value: '' }],
    ['invalid leaves the value', '31.04.2024', '2024-03-05', base, { kind: 'invalid' }],
    ['keeps the current time', '06.03.2024', '2024-03-05T14:30', { ...base, withTime: true }, { kind: 'change', value: '2024-03-06T14:30' }],
    ['a typed time wins', '2024-03-05T08:15', '2024-03-05T14:30', { ...base, withTime: true }, { kind: 'change', value: '2024-03-05T08:15' }],
    ['no time without the time field', '2024-03-05T08:15', '', base, { kind: 'change', value: '2024-03-05' }],
  ])('%s', (_, typed, current, options, expected) => {
    expect(commitTypedDate(typed, current, options)).toEqual(expected);
  });

  it.each([
    ['9:05', { kind: 'time', time: '09:05' }],
    ['23:59', { kind: 'time', time: '23:59' }],
    ['24:00', { kind: 'invalid' }],
    ['12:60', { kind: 'invalid' }],
    ['12:5', { kind: 'invalid' }],
    ['', { kind: 'empty' }],
  ])('time %j', (typed, expected) => {
    expect(parseTypedTime(typed)).toEqual(expected);
  });

  it('today is clamped and keeps the time', () => {
    const now = new Date(2024, 6, 15, 10, 0);
    expect(todayValue(now, '2024-01-01T08:00', { withTime: true, max: '2024-07-01' })).toBe('2024-07-01T08:00');
    expect(todayValue(now, '2024-01-01T08:00', { withTime: false })).toBe('2024-07-15');
  });
});

describe('calendar panel', () => {
  it('starts weeks on Monday and fills 42 cells', () => {
    // 1 September 2024 was a Sunday; February 2021 starts on a Monday.
    const september = monthCells(2024, 9);
    expect(september).toHaveLength(42);
    expect(september.slice(0, 7)).toEqual([null, null, null, null, null, null, 1]);
    expect(september.filter((d) => d !== null)).toHaveLength(30);
    const february = monthCells(2021, 2);
    expect([february[0], february[27], february[28]]).toEqual([1, 28, null]);
  });

  it('names weekdays and months by locale', () => {
    expect(weekdayNames('pl-PL')).toEqual(['pon', 'wto', 'śro', 'czw', 'pią', 'sob', 'nie']);
    expect(weekdayNames('de')[0]).toBe('Mon');
    expect(monthTitle(2024, 4, 'en-GB')).toBe('April 2024');
    expect(monthTitle(2024, 4, '12345')).toBe('2024-04');
  });

  it('range clicks give an ascending pair', () => {
    const first = rangeClick(null, '2024-05-20');
    expect(first).toEqual({ remembered: '2024-05-20' });
    expect(rangeClick('2024-05-20', '2024-05-02')).toEqual({ pair: ['2024-05-02', '2024-05-20'] });
  });
});
