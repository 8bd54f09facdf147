// Horn: gain and 3 dB / 10 dB beamwidths of one horn against frequency (CCHGN and
// HCNBW in single precision, the dialogue's digits). The beamwidths are the
// dialogue's tables', up to S = 1; the Pattern panel has the exact ones. Rows
// with a warning are hollow in the chart.
import { explain, flaggedNote, rangeOf, splitFlagged } from '../charts.js';
import { checkNumber, checkRange, checkSingle, NOT_NEGATIVE, POSITIVE } from '../inputs.js';
import { csvFloat, csvText, fixed } from '../format.js';
import { fillTable, markLengthFaults, offerCsv, readFields, showWarnings, withdrawCsv } from '../ui.js';

export function hornPanel(section, model, charts) {
  const $ = (selector) => section.querySelector(selector);
  const chart = charts.line($('[data-chart="gain"]'));
  const fields = {
    a: [$('#horn-a'), (t) => checkSingle(checkNumber(t, POSITIVE), t, POSITIVE)],
    r: [$('#horn-r'), (t) => checkSingle(checkNumber(t, POSITIVE), t, POSITIVE)],
    // A sweep may start at 0 GHz: that row has no gain, and says so.
    f: [$('#horn-f'), (t) => {
      const range = checkRange(t, POSITIVE, NOT_NEGATIVE);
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
    const why = 'No result: correct the input marked beside its field.';
    if (!input) return clear(why);
    if (markLengthFaults(model, unit, [[$('#horn-a'), input.a, 'both'], [$('#horn-r'), input.r, 'lower']])) {
      return clear(why);
    }
    const { rows, warnings } = model.analysis(input.a, input.r, input.f, unit);
    const n = rows.frequency.length;
    showWarnings($('.warnings'), warnings);
    const flagged = rows.cautions.map((list) => list.length > 0);
    fillTable($('.rows'), [
      { head: 'Frequency (GHz)', text: (i) => fixed(rows.frequency[i], 3) },
      { head: 'Gain (dBi)', text: (i) => fixed(rows.gain[i], 2) },
      { head: '3 dB beamwidth, tables (°)', text: (i) => fixed(rows.bw3[i], 1) },
      { head: '10 dB beamwidth, tables (°)', text: (i) => fixed(rows.bw10[i], 1) },
    ], n, (i) => (flagged[i] ? 'flagged' : ''));
    offerCsv($('.csv'), () => ({
      name: 'gain.csv',
      text: csvText([
        { name: 'frequency_ghz', field: (i) => csvFloat(rows.frequency[i]) },
        { name: 'gain_db', field: (i) => csvFloat(rows.gain[i]) },
        { name: 'beamwidth_3db_deg', field: (i) => csvFloat(rows.bw3[i]) },
        { name: 'beamwidth_10db_deg', field: (i) => csvFloat(rows.bw10[i]) },
      ], n),
    }));
    if (n < 2) return explain(chart.figure, 'One frequency: give START:STOP:STEP to see the curves.');
    if (!rows.gain.some(Number.isFinite) && !rows.bw3.some(Number.isFinite)) {
      return explain(chart.figure, 'Nothing to draw: see the warnings.');
    }
    const { clean, hollow } = splitFlagged(rows.frequency, [rows.gain, rows.bw3, rows.bw10], ['dB', 'deg', 'deg'],
      flagged);
    chart.draw({
      title: `Horn a = ${input.a} ${unit}, R = ${input.r} ${unit}: gain and table beamwidths`,
      x: { label: 'Frequency (GHz)' },
      axes: [{ scale: 'dB', label: 'Gain (dBi)' }, { scale: 'deg', label: 'Beamwidth (°)', side: 1 }],
      series: [
        { label: 'Gain (dBi)', scale: 'dB' },
        { label: '3 dB beamwidth (°)', scale: 'deg', dash: [6, 3] },
        { label: '10 dB beamwidth (°)', scale: 'deg', dash: [2, 3] },
      ],
      ranges: { dB: rangeOf([rows.gain]), deg: rangeOf([rows.bw3, rows.bw10], true) },
      note: flaggedNote(rows.cautions, (i) => Number.isFinite(rows.gain[i])),
    }, [rows.frequency, ...clean], { hollow });
  };
}
