// Decimal arithmetic for finance figures. Amounts, hours and rates are read
// into big.js values (anything that is not a finite number counts as 0, as
// big.js refuses NaN); figures turn into JavaScript numbers only when an
// answer is built, so ten costs of 0.10 sum to exactly 1.
import Big from 'big.js';

export type Decimal = Big;

export const ZERO: Decimal = new Big(0);

const PLAIN_NUMBER = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/;

// Whether trimmed `text` is a plain decimal number ("12", "-0.5", "1e3");
// "1,234.50", "0x10" and "" are not.
export function isPlainNumber(text: string): boolean {
  return PLAIN_NUMBER.test(text.trim());
}

// A props value as a decimal: a finite number, or text that is a plain
// number after trimming; everything else (absent, "1,234.50", true) is 0.
export function decimalOf(value: unknown): Decimal {
  if (typeof value === 'number') {
    return Number.isFinite(value) ? new Big(value) : ZERO;
  }
  if (typeof value === 'string') {
    return isPlainNumber(value) ? new Big(value.trim()) : ZERO;
  }
  return ZERO;
}

export function sum(values: Iterable<Decimal>): Decimal {
  let total = ZERO;
  for (const value of values) {
    total = total.plus(value);
  }
  return total;
}

// A decimal as the number an answer carries.
export function toNumber(value: Decimal): number {
  return Number(value.toString());
}

// An exact running sum of props values that makes each distinct value a
// decimal once: the total is Σ value × the times it was added, which is
// the same decimal as adding each value in turn.
export class Tally {
  private readonly counts = new Map<unknown, number>();

  add(value: unknown, times = 1): void {
    this.counts.set(value, (this.counts.get(value) ?? 0) + times);
  }

  total(): Decimal {
    let total = ZERO;
    for (const [value, times] of this.counts) {
      total = total.plus(times === 1 ? decimalOf(value) : decimalOf(value).times(times));
    }
    return total;
  }
}

// An exact running sum of products of two props values (hours × rate),
// kept as one tally of the second value per distinct first value.
export class ProductTally {
  private readonly byFirst = new Map<unknown, Tally>();

  add(first: unknown, second: unknown): void {
    let tally = this.byFirst.get(first);
    if (tally === undefined) {
      tally = new Tally();
      this.byFirst.set(first, tally);
    }
    tally.add(second);
  }

  total(): Decimal {
    let total = ZERO;
    for (const [first, tally] of this.byFirst) {
      total = total.plus(decimalOf(first).times(tally.total()));
    }
    return total;
  }
}
