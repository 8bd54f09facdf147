// Design: from frequency, gain and a range of S, the aperture radius and slant
// radius of each horn (HCCGN in single precision, the dialogue's digits). Rows
// with a warning are marked in the table and hollow in the chart; the shortest
// slant radius is picked among the others. A row's horn goes to the Horn,
// Pattern and Feed panels with its button.
import { explain, flaggedNote, rangeOf, splitFlagged } from '../charts.js';
import { checkNumber, checkRange, checkSingle, FINITE, NOT_NEGATIVE, POSITIVE } from '../inputs.js';
import { csvFloat, csvText, fixed, significant } from '../format.js';
import { fillTable, offerCsv, readFields, showWarnings, withdrawCsv } from '../ui.js';

// The last column: a mark for a row with a warning (its texts on hover and for
// screen readers), and the button that sends the row's horn.
function horn(rows, i, unit, sendHorn) {
  const cell = document.createElement('span');
  const cautions = rows.cautions[i];
  if (cautions.length) {
    const flag = document.createElement('span');
    flag.className = 'flag';
    flag.textContent = '⚠';
    flag.title = cautions.join('; ');
    flag.setAttribute('role', 'img');
    flag.setAttribute('aria-label', `Warning: ${cautions.join('; ')}`);
    cell.append(flag);
  }
  if (Number.isFinite(rows.aperture[i]) && Number.isFinite(rows.slant[i])) {
    const use = document.createElement('button');
    use.type = 'button';
    use.className = 'use-row';
    use.textContent = 'Use';
    use.setAttribute('aria-label', `Use the horn of S = ${fixed(rows.s[i], 4)} in Horn, Pattern and Feed`);
    // Seven digits: the single-precision lengths as the model gives them.
    use.onclick = () => sendHorn(significant(rows.aperture[i], 7), significant(rows.slant[i], 7));
    cell.append(use);
  }
  return cell;
}

export function designPanel(section, model, charts, sendHorn) {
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
    const flagged = rows.cautions.map((list) => list.length > 0);
    showWarnings($('.warnings'), warnings);
    fillTable($('.rows'), [
      { head: 'S', text: (i) => fixed(rows.s[i], 4) },
      { head: `Aperture radius (${unit})`, text: (i) => fixed(rows.aperture[i], 3) },
      { head: `Slant radius (${unit})`, text: (i) => fixed(rows.slant[i], 3) },
      { head: 'Horn', node: (i) => horn(rows, i, unit, sendHorn), className: 'mark' },
    ], n, (i) => (flagged[i] ? 'flagged' : ''));
    offerCsv($('.csv'), () => ({
      name: 'design.csv',
      text: csvText([
        { name: 's', field: (i) => csvFloat(rows.s[i]) },
        { name: `aperture_radius_${unit}`, field: (i) => csvFloat(rows.aperture[i]) },
        { name: `slant_radius_${unit}`, field: (i) => csvFloat(rows.slant[i]) },
      ], n),
    }));

    // The shortest slant radius of a horn the model stands behind.
    let shortest = -1;
    for (let i = 0; i < n; i++) {
      if (!flagged[i] && Number.isFinite(rows.slant[i]) && (shortest < 0 || rows.slant[i] < rows.slant[shortest])) {
        shortest = i;
      }
    }
    const drawable = rows.aperture.some(Number.isFinite);
    if (n < 2 || !drawable) {
      return explain(chart.figure, n < 2
        ? 'One row: give S as START:STOP:STEP to see the lengths against S.'
        : 'No lengths to draw: see the warnings.');
    }
    const points = shortest < 0 ? [] : [{
      x: rows.s[shortest], y: rows.slant[shortest], scale: unit, color: '#c0392b',
      label: `shortest slant radius ${fixed(rows.slant[shortest], 3)} ${unit} at S = ${fixed(rows.s[shortest], 4)}`,
    }];
    const { clean, hollow } = splitFlagged(rows.s, [rows.aperture, rows.slant], [unit, unit], flagged);
    const notes = [flaggedNote(rows.cautions, (i) => Number.isFinite(rows.aperture[i]))];
    if (shortest < 0 && rows.slant.some(Number.isFinite)) {
      notes.push('No shortest slant radius marked: every row with one carries a warning.');
    }
    chart.draw({
      title: `Horn for ${input.g} dB at ${input.f} GHz: lengths against S`,
      x: { label: 'Phase deviation S (wavelengths)' },
      axes: [{ scale: unit, label: `Length (${unit})` }],
      series: [
        { label: `Aperture radius (${unit})`, scale: unit },
        { label: `Slant radius (${unit})`, scale: unit },
      ],
      ranges: { [unit]: rangeOf([rows.aperture, rows.slant], true) },
      note: notes.filter(Boolean).join(' '),
    }, [rows.s, ...clean], { points, hollow });
  };
}
