import { afterEach, describe, expect, it } from 'vitest';

import { addDaysToDay, isRealDay, localDayKey, localMidnight, mondayOfWeek, today } from '../../common/dates';

describe('local calendar days', () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it.each([
    ['2026-02-28', true],
    ['2028-02-29', true],
    ['2026-02-29', false],
    ['2000-02-29', true],
    ['2100-02-29', false],
    ['2026-12-31', true],
    ['2026-12-32', false],
    ['2026-02-30', false],
    ['2026-13-01', false],
    ['2026-00-10', false],
    ['2026-04-31', false],
    ['2026-4-01', false],
    ['2026-04-01T00:00', false],
  ])('%s is a real day: %s', (text, real) => {
    expect(isRealDay(text)).toBe(real);
    expect(localMidnight(text) === null).toBe(!real);
  });

  it('reads a day as local midnight and counts calendar days across a clock change', () => {
    process.env.TZ = 'Europe/Warsaw';
    const midnight = localMidnight('2026-03-29')!;
    expect([midnight.getHours(), midnight.getDate()]).toEqual([0, 29]);
    expect(addDaysToDay('2026-03-28', 1)).toBe('2026-03-29');
    expect(addDaysToDay('2026-03-28', 2)).toBe('2026-03-30');
    expect(addDaysToDay('2026-01-31', 29)).toBe('2026-03-01');
    expect(addDaysToDay('2026-01-01', -1)).toBe('2025-12-31');
    expect(addDaysToDay('nope', 1)).toBeNull();
  });

  it('gives today and the Monday of the week in local time', () => {
    process.env.TZ = 'Australia/Sydney';
    const sundayNight = new Date(2026, 5, 14, 23, 30);
    expect([today(sundayNight), mondayOfWeek(sundayNight)]).toEqual(['2026-06-14', '2026-06-08']);
    const mondayMorning = new Date(2026, 5, 15, 0, 10);
    expect([localDayKey(mondayMorning.getTime()), mondayOfWeek(mondayMorning)]).toEqual(['2026-06-15', '2026-06-15']);
  });
});
