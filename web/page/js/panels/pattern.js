// Pattern: the cut of one horn at one frequency in dB, rectangular and polar, with
// the beamwidths at the chosen levels and the first sidelobe (double precision).
import { explain } from '../charts.js';
import {
  ANGLE, checkLevels, checkNumber, checkOneFrequency, checkPatternSize, checkRange, POSITIVE,
} from '../inputs.js';
import { csvDouble, csvText, fixed } from '../format.js';
import { markBad, markLengthFaults, offerCsv, readFields, showWarnings, withdrawCsv } from '../ui.js';

// The lowest level drawn: the lowest point of the cut in steps of 10 dB, at least
// 40 dB down and 10 dB below every marked level, at most 80 dB down (a null
// goes to the floor).
function floorDb(figures, power) {
  let lowest = Math.min(-40, ...figures.beamwidths.map((b) => -b.level - 10));
  for (const p of power) if (Number.isFinite(p) && p < lowest) lowest = p;
  return Math.max(-80, Math.floor(lowest / 10) * 10);
}

function figureRows(table, rows) {
  const body = document.createElement('tbody');
  for (const [name, value] of rows) {
    const tr = document.createElement('tr');
    const th = document.createElement('th');
    th.scope = 'row';
    th.textContent = name;
    const td = document.createElement('td');
    td.textContent = value;
    tr.append(th, td);
    body.append(tr);
  }
  table.replaceChildren(body);
}

export function patternPanel(section, model, charts) {
  const $ = (selector) => section.querySelector(selector);
  const cutChart = charts.line($('[data-chart="cut"]'));
  const polarChart = charts.polar($('[data-chart="polar"]'));
  const fields = {
    a: [$('#pattern-a'), (t) => checkNumber(t, POSITIVE)],
    r: [$('#pattern-r'), (t) => checkNumber(t, POSITIVE)],
    f: [$('#pattern-f'), (t) => checkOneFrequency(t, 'a pattern is at one frequency; the Horn and Feed panels take a sweep')],
    theta: [$('#pattern-theta'), (t) => checkRange(t, ANGLE, ANGLE)],
    levels: [$('#pattern-levels'), checkLevels],
  };

  function clear(why) {
    showWarnings($('.warnings'), []);
    $('.figures').replaceChildren();
    withdrawCsv($('.csv'));
    explain(cutChart.figure, why);
    explain(polarChart.figure, why);
  }

  return function update(unit) {
    const why = 'No result: correct the input marked beside its field.';
    const input = readFields(fields);
    if (!input) return clear(why);
    if (markLengthFaults(model, unit, [[$('#pattern-a'), input.a, 'both'], [$('#pattern-r'), input.r, 'lower']])) {
      return clear(why);
    }
    const tooLarge = checkPatternSize(input.a, $('#pattern-a').value, model.wavelength(unit, input.f), input.f, unit);
    if (tooLarge) {
      markBad($('#pattern-a'), tooLarge);
      return clear(why);
    }
    // The cut is computed upwards (its phase unwraps along θ) and listed as asked.
    const descending = input.theta.length > 1 && input.theta[1] < input.theta[0];
    performance.mark('pattern-model-start');
    const figures = model.pattern(input.a, input.r, input.f, unit,
      descending ? [...input.theta].reverse() : input.theta, input.levels);
    performance.measure('pattern-model', 'pattern-model-start');
    const { rows } = figures;
    const n = rows.theta.length;
    const listed = (column, i) => column[descending ? n - 1 - i : i];
    const warnings = [...figures.warnings];
    for (const b of figures.beamwidths) {
      if (!Number.isFinite(b.width)) warnings.push(`the pattern does not fall to -${b.level} dB within 90 deg: no ${b.level} dB beamwidth`);
    }
    for (let i = 0; i < n; i++) {
      if (rows.power[i] === -Infinity) {
        rows.phase[i] = NaN;
        const zero = 'no power or phase where the field is zero (at 180 deg the obliquity factor is 0)';
        if (!warnings.includes(zero)) warnings.push(zero);
      }
    }
    showWarnings($('.warnings'), warnings);
    const lines = [
      ['Phase deviation S (wavelengths)', fixed(figures.s, 4)],
      ['Gain (dBi)', fixed(figures.gainDbi, 2)],
      ...figures.beamwidths.map((b) => [`${b.level} dB beamwidth, exact (°)`, Number.isFinite(b.width)
        ? fixed(b.width, 2) : `– (stays above −${b.level} dB to 90°)`]),
      ['First sidelobe (dB) at θ (°)', figures.sidelobe
        ? `${fixed(figures.sidelobe.levelDb, 2)} at ${fixed(figures.sidelobe.thetaDeg, 2)}`
        : '– (none within 90°)'],
    ];
    figureRows($('.figures'), lines);
    offerCsv($('.csv'), () => ({
      name: 'pattern.csv',
      text: csvText([
        { name: 'theta_deg', field: (i) => csvDouble(listed(rows.theta, i)) },
        { name: 'power_db', field: (i) => csvDouble(listed(rows.power, i)) },
        { name: 'phase_deg', field: (i) => csvDouble(listed(rows.phase, i)) },
      ], n),
    }));
    if (n < 2) {
      const one = 'One angle: give θ as START:STOP:STEP to see the cut.';
      explain(cutChart.figure, one);
      explain(polarChart.figure, one);
      return;
    }
    const floor = floorDb(figures, rows.power);
    const power = Float64Array.from(rows.power, (p) => (Number.isNaN(p) ? p : Math.max(p, floor)));
    const points = figures.beamwidths.filter((b) => Number.isFinite(b.width)).map((b, i) => ({
      x: b.width / 2, y: -b.level, scale: 'dB', color: ['#2e8b57', '#8e44ad', '#d35400'][i % 3],
      label: `${b.level} dB: ${fixed(b.width, 2)}°`,
    }));
    if (figures.sidelobe) {
      points.push({ x: figures.sidelobe.thetaDeg, y: figures.sidelobe.levelDb, scale: 'dB', color: '#c0392b',
        label: `sidelobe ${fixed(figures.sidelobe.levelDb, 1)} dB` });
    }
    const title = `a = ${input.a} ${unit}, R = ${input.r} ${unit}, ${input.f} GHz`;
    cutChart.draw({
      title: `Pattern cut: ${title}`,
      x: { label: 'Angle θ (°)' },
      axes: [{ scale: 'dB', label: 'dB re boresight' }],
      series: [{ label: 'Power relative to boresight (dB)', scale: 'dB' }],
      ranges: { dB: [floor, 0] },
      legend: false,
    }, [rows.theta, power], { points, levels: figures.beamwidths.map((b) => ({ y: -b.level, scale: 'dB' })) });
    polarChart.draw(`Polar: ${title}`, rows.theta, power, floor);
  };
}
