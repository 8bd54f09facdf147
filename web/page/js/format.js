// Numbers as the page shows them. fixed() writes the dialogue's digits: the exact
// binary value rounded half to even to d decimals (0.0625 -> "0.062" at 3), which
// Number.prototype.toFixed does not do on a tie. csv fields are '' for a value
// the model cannot give.

const view = new DataView(new ArrayBuffer(8));

// The exact value of a finite double as m · 2^e with integer m >= 0.
function exactParts(x) {
  view.setFloat64(0, Math.abs(x));
  const bits = view.getBigUint64(0);
  const exponent = Number((bits >> 52n) & 0x7ffn);
  const fraction = bits & ((1n << 52n) - 1n);
  if (exponent === 0) return { m: fraction, e: -1074 };
  return { m: fraction | (1n << 52n), e: exponent - 1075 };
}

// 1234e-2 -> "12.34": digits of the integer n with d of them after the point.
function placePoint(n, d) {
  let digits = n.toString();
  if (d === 0) return digits;
  digits = digits.padStart(d + 1, '0');
  return `${digits.slice(0, -d)}.${digits.slice(-d)}`;
}

export function fixed(x, d) {
  if (!Number.isFinite(x)) return '–';
  const { m, e } = exactParts(x);
  const scale = 10n ** BigInt(d);
  let n;
  if (e >= 0) {
    n = (m << BigInt(e)) * scale;
  } else {
    const denominator = 1n << BigInt(-e);
    const numerator = m * scale;
    n = numerator / denominator;
    const twiceRemainder = 2n * (numerator % denominator);
    if (twiceRemainder > denominator || (twiceRemainder === denominator && n % 2n === 1n)) n += 1n;
  }
  const sign = x < 0 || Object.is(x, -0) ? '-' : '';
  return sign + placePoint(n, d);
}

// Significant digits for figures of the double-precision physics.
export function significant(x, digits = 6) {
  if (!Number.isFinite(x)) return '–';
  return String(Number(x.toPrecision(digits)));
}

// Like C's %.*g (the command line's figures in messages): 0.56352 -> "0.5635",
// 123456 -> "1.235e+05", trailing zeros dropped.
export function general(x, digits) {
  if (!Number.isFinite(x)) return String(x);
  const [mantissa, exponentText] = x.toExponential(digits - 1).split('e');
  const exponent = Number(exponentText);
  const strip = (t) => (t.includes('.') ? t.replace(/0+$/, '').replace(/\.$/, '') : t);
  if (exponent < -4 || exponent >= digits) {
    const e = Math.abs(exponent);
    return `${strip(mantissa)}e${exponent < 0 ? '-' : '+'}${e < 10 ? '0' : ''}${e}`;
  }
  return strip(x.toFixed(Math.max(0, digits - 1 - exponent)));
}

// A single-precision figure in csv: 7 significant digits, as the command line.
export function csvFloat(x) {
  return Number.isFinite(x) ? String(Number(x.toPrecision(7))) : '';
}

// A double-precision figure in csv: the shortest text that reads back the same.
export function csvDouble(x) {
  return Number.isFinite(x) ? String(x) : '';
}

// One header row, one row per line.
export function csvText(columns, rows) {
  const lines = [columns.map((c) => c.name).join(',')];
  for (let i = 0; i < rows; i++) lines.push(columns.map((c) => c.field(i)).join(','));
  return `${lines.join('\n')}\n`;
}
