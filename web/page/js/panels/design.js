// Design: from frequency, gain and a range of S, the aperture radius and slant
// length of each horn (HCCGN in single precision, the dialogue's digits).
import { explain } from '../charts.js';
import { checkNumber, checkRange, checkSingle, FINITE, NOT_NEGATIVE, POSITIVE } from '../inputs.js';
import { csvFloat, csvText, fixed } from '../format.js';
import { fillTable, offerCsv, readFields, showWarnings, withdrawCsv } from '../ui.js';

export function designPanel(section, model, charts) {
  const $ = (selector) => section.querySelector(selector);
  const chart = charts.line($('[data-chart="design"]'));
  const fields = {
    f: [$('#design-f'), (t) => checkSingle(checkNumber(t, POSITIVE), t, POSITIVE)],
    g: [$('#design-g'), (t) => checkSingle(checkNumber(t, FINITE), t, FINITE)],
    s: [$('#design-s'), (t) => {
      const range = checkRange(t, NOT_NEGATIVE);
      return range.error ? range : checkSingle(range, t, NOT_NEGATIVE, [range.value[0], range.value.at(-1)]);
    }],
  };

  function clear(why) {
    showWarnings($('.warnings'), []);
    fillTable($('.rows'), [], 0);
    withdrawCsv($('.csv'));
    explain(chart.figure, why);
  }

  return function update(unit) {
    const input = readFields(fields);
    if (!input) return clear('No result: correct the input marked beside its field.');
    const { rows, warnings } = model.design(input.f, input.g, input.s, unit);
    const n = rows.s.length;
    showWarnings($('.warnings'), warnings);
    fillTable($('.rows'), [
      { head: 'S', text: (i) => fixed(rows.s[i], 4) },
      { head: `Aperture radius (${unit})`, text: (i) => fixed(rows.aperture[i], 3) },
      { head: `Slant length (${unit})`, text: (i) => fixed(rows.slant[i], 3) },
    ], n);
    offerCsv($('.csv'), () => ({
      name: 'design.csv',
      text: csvText([
        { name: 's', field: (i) => csvFloat(rows.s[i]) },
        { name: `aperture_radius_${unit}`, field: (i) => csvFloat(rows.aperture[i]) },
        { name: `slant_length_${unit}`, field: (i) => csvFloat(rows.slant[i]) },
      ], n),
    }));

    let shortest = -1;
    for (let i = 0; i < n; i++) {
      if (Number.isFinite(rows.slant[i]) && (shortest < 0 || rows.slant[i] < rows.slant[shortest])) shortest = i;
    }
    const drawable = rows.aperture.some(Number.isFinite);
    if (n < 2 || !drawable) {
      return explain(chart.figure, n < 2
        ? 'One row: give S as START:STOP:STEP to see the lengths against S.'
        : 'No lengths to draw: see the warnings.');
    }
    const points = shortest < 0 ? [] : [{
      x: rows.s[shortest], y: rows.slant[shortest], scale: unit, color: '#c0392b',
      label: `shortest slant ${fixed(rows.slant[shortest], 3)} ${unit} at S = ${fixed(rows.s[shortest], 4)}`,
    }];
    chart.draw({
      title: `Horn for ${input.g} dB at ${input.f} GHz: lengths against S`,
      x: { label: 'Phase deviation S (wavelengths)' },
      axes: [{ scale: unit, label: `Length (${unit})` }],
      series: [
        { label: `Aperture radius (${unit})`, scale: unit },
        { label: `Slant length (${unit})`, scale: unit },
      ],
    }, [rows.s, rows.aperture, rows.slant], { points });
  };
}
