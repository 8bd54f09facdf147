// Inputs checked as the command line checks its options, with the same messages
// less the option's name, which the page shows as the field's label: the command
// line's `--aperture must be a positive number, got "-2"` is `must be a positive
// number, got "-2"` beside the aperture field. Each check gives {value} or {error}.

import { fixed } from './format.js';

// A number is the whole text in C notation: optional sign, digits with at most
// one point, optional exponent; no blanks, no units, finite.
const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;
const NONZERO_DIGIT = /[1-9]/;

// The command line's row limit, and the page's, which draws every row.
export const MAX_ROWS = 10_000_000;
export const PAGE_MAX_ROWS = 100_000;

// The relative slack of the last row: 8:12:0.1 ends at 12 although
// (12 - 8) / 0.1 falls just short of 40 in binary.
const STOP_SLACK = 1e-9;

// The text as the command line echoes it, in double quotes (JSON escapes).
export function quoted(text) {
  return JSON.stringify(text);
}

function readNumber(text) {
  if (!NUMBER.test(text)) return NaN;
  const x = Number(text);
  // Out of range is no number: 1e999 is not finite, 1e-999 is not zero.
  if (!Number.isFinite(x) || (x === 0 && NONZERO_DIGIT.test(text.split(/[eE]/)[0]))) return NaN;
  return x;
}

// What a number, or each value of a range, must satisfy; the message for a
// number, and the one for the start and stop of a sweep.
export const FINITE = { test: Number.isFinite, words: 'must be a number', sweep: 'must be a number' };
export const POSITIVE = { test: (x) => x > 0, words: 'must be a positive number', sweep: 'must stay above 0' };
export const NOT_NEGATIVE = { test: (x) => x >= 0, words: 'must be a number of 0 or more', sweep: 'must not go below 0' };
export const NEGATIVE = { test: (x) => x < 0, words: 'must be a negative number', sweep: 'must stay below 0' };
export const ANGLE = {
  test: (x) => x >= 0 && x <= 180,
  words: 'must be an angle from 0 to 180 degrees',
  sweep: 'must stay within 0 to 180 degrees',
};

function fail(message, text) {
  return { error: `${message}, got ${quoted(text)}` };
}

export function checkNumber(text, domain) {
  const x = readNumber(text);
  if (Number.isNaN(x) || !domain.test(x)) return fail(domain.words, text);
  return { value: x };
}

// One frequency, positive; a sweep there is told where sweeps go.
export function checkOneFrequency(text, sweeps) {
  if (text.includes(':')) return fail(`must be one frequency (${sweeps})`, text);
  return checkNumber(text, POSITIVE);
}

// Blank means "not given"; otherwise as checkNumber.
export function checkOptionalNumber(text, domain) {
  if (text === '') return { value: null };
  return checkNumber(text, domain);
}

// The single-precision model takes the value as a float: it must stay in its
// domain there too (1e39 is no float; 1e-50 is 0).
export function checkSingle(checked, text, domain, values = [checked.value]) {
  if (checked.error) return checked;
  for (const value of values) {
    const single = Math.fround(value);
    if (!Number.isFinite(single) || (value !== 0 && single === 0) || !domain.test(single)) {
      return fail(`${domain.words} in single precision`, text);
    }
  }
  return checked;
}

// The decimal a person wrote, without the binary noise of a sum of steps.
function roundTo15Digits(x) {
  return Number(x.toPrecision(15));
}

// FMIN:FMAX, two positive frequencies in GHz, as the command line's --band (which
// runs upwards is the model's to say).
export function checkBand(text) {
  const colon = text.indexOf(':');
  const low = colon < 0 ? NaN : readNumber(text.slice(0, colon));
  const high = colon < 0 ? NaN : readNumber(text.slice(colon + 1));
  if (!(low > 0) || !(high > 0)) return fail('must be FMIN:FMAX, two positive frequencies in GHz', text);
  return { value: [low, high] };
}

// A whole number from low to high; words say so in the message.
export function checkWhole(text, low, high, words) {
  const x = readNumber(text);
  if (Number.isNaN(x) || x < low || x > high || Math.floor(x) !== x) return fail(words, text);
  return { value: x };
}

// A blank field takes the default (null); otherwise as check.
export function orDefault(check) {
  return (text) => (text === '' ? { value: null } : check(text));
}

// VALUE or START:STOP:STEP: START, START + STEP, ... up to STOP inclusive. A
// single value must satisfy single; a sweep's start and stop must satisfy sweep
// (a frequency sweep may start at 0, a single frequency may not).
export function checkRange(text, single, sweep = single) {
  const first = text.indexOf(':');
  if (first < 0) {
    const checked = checkNumber(text, single);
    return checked.error ? checked : { value: [checked.value] };
  }
  const second = text.indexOf(':', first + 1);
  const start = readNumber(text.slice(0, first));
  const stop = second < 0 ? NaN : readNumber(text.slice(first + 1, second));
  const step = second < 0 ? NaN : readNumber(text.slice(second + 1));
  if ([start, stop, step].some(Number.isNaN)) return fail('must be a number or START:STOP:STEP', text);
  if (!sweep.test(start) || !sweep.test(stop)) return fail(sweep.sweep, text);
  if (step === 0) return fail('must have a step other than 0', text);
  const steps = (stop - start) / step;
  if (steps < 0) return fail('must have a step that goes from start to stop', text);
  if (!(steps + STOP_SLACK < MAX_ROWS)) return fail(`must give at most ${MAX_ROWS} rows`, text);
  const count = Math.floor(steps + STOP_SLACK) + 1;
  if (count > PAGE_MAX_ROWS) {
    return fail(`gives ${count} rows, more than the page shows (${PAGE_MAX_ROWS}; the command line takes ${MAX_ROWS})`, text);
  }
  const values = new Array(count);
  values[0] = start;
  for (let i = 1; i < count; i++) values[i] = roundTo15Digits(start + i * step);
  return { value: values };
}

// Levels in dB below boresight, separated by commas or blanks ("3, 10"), each
// as one --level of the command line; repeats count once.
export function checkLevels(text) {
  const items = text.split(/[\s,]+/).filter((t) => t !== '');
  if (items.length === 0) return fail('must be one or more positive numbers', text);
  const values = [];
  for (const item of items) {
    const checked = checkNumber(item, POSITIVE);
    if (checked.error) return checked;
    if (!values.includes(checked.value)) values.push(checked.value);
  }
  return { value: values };
}

// The pattern's quadrature is sized for ka up to 1000: the largest aperture at
// the highest frequency, as the command line limits it; null when it fits.
const LARGEST_KA = 1000;
export function checkPatternSize(aperture, text, wavelength, frequencyGHz, unit) {
  if ((2 * Math.PI * aperture) / wavelength <= LARGEST_KA) return null;
  const wavelengths = LARGEST_KA / (2 * Math.PI);
  return `must be at most ${fixed(wavelengths, 1)} wavelengths (${fixed(wavelengths * wavelength, 3)} ${unit} at `
    + `${frequencyGHz} GHz) for the pattern, got ${quoted(text)}`;
}
