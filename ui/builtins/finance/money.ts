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
