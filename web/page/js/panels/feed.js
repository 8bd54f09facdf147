// Feed: phase centres, Gaussian waist and coupling against frequency; with a focal
// ratio the reflector's edge taper and efficiencies; and a horn sized from the
// edge taper wanted (double precision). The table shows one group of columns at a
// time, so that what a feed designer reads fits without scrolling sideways; one
// frequency is a row per quantity.
import { explain } from '../charts.js';
import {
  checkNumber, checkOneFrequency, checkOptionalNumber, checkPatternSize, checkRange, NEGATIVE, NOT_NEGATIVE,
  POSITIVE, quoted,
} from '../inputs.js';
import { csvDouble, csvText, fixed, significant } from '../format.js';
import { fillTable, markBad, markLengthFaults, offerCsv, readFields, showWarnings, withdrawCsv } from '../ui.js';

// The table's and the csv's columns: name with unit, shown decimals, a length?
const COLUMNS = [
  { key: 's', head: 'S', csv: 's', decimals: 4 },
  { key: 'gain_dbi', head: 'Gain (dBi)', csv: 'gain_dbi', decimals: 2 },
  { key: 'waist_radius', head: 'Waist radius', csv: 'waist_radius', decimals: 3, length: true },
  { key: 'waist_offset', head: 'Waist offset', csv: 'waist_offset', decimals: 3, length: true },
  { key: 'gaussian_coupling', head: 'Gaussian coupling', csv: 'gaussian_coupling', decimals: 4 },
  { key: 'phase_centre_3db', head: 'Phase centre −3 dB', csv: 'phase_centre_3db', decimals: 3, length: true },
  { key: 'phase_centre_10db', head: 'Phase centre −10 dB', csv: 'phase_centre_10db', decimals: 3, length: true },
];
const REFLECTOR_COLUMNS = [
  { key: 'subtended_half_angle_deg', head: 'Half angle θ0 (°)', csv: 'subtended_half_angle_deg', decimals: 2 },
  { key: 'edge_taper_db', head: 'Edge taper (dB)', csv: 'edge_taper_db', decimals: 2 },
  { key: 'spillover_efficiency', head: 'Spillover eff.', csv: 'spillover_efficiency', decimals: 4 },
  { key: 'taper_efficiency', head: 'Taper eff.', csv: 'taper_efficiency', decimals: 4 },
  { key: 'illumination_efficiency', head: 'Illumination eff.', csv: 'illumination_efficiency', decimals: 4 },
];

function head(column, unit) {
  return column.length ? `${column.head} (${unit})` : column.head;
}

// The table's groups of columns, by the value of the chooser.
const VIEWS = {
  reflector: ['phase_centre_10db', 'edge_taper_db', 'spillover_efficiency', 'taper_efficiency',
    'illumination_efficiency'],
  beam: ['s', 'gain_dbi', 'phase_centre_3db', 'phase_centre_10db'],
  gaussian: ['waist_radius', 'waist_offset', 'gaussian_coupling'],
};

// The columns of the chosen view among those computed (all for 'all'); the
// reflector's view needs a focal ratio, else the beam's.
function viewColumns(view, columns, reflector) {
  const chosen = view === 'reflector' && !reflector ? 'beam' : view;
  if (!(chosen in VIEWS)) return columns;
  return VIEWS[chosen].map((key) => columns.find((c) => c.key === key));
}

export function feedPanel(section, model, charts, useHorn) {
  const $ = (selector) => section.querySelector(selector);
  const centres = charts.line($('[data-chart="centres"]'));
  const reflector = charts.line($('[data-chart="reflector"]'));
  const fields = {
    a: [$('#feed-a'), (t) => checkNumber(t, POSITIVE)],
    r: [$('#feed-r'), (t) => checkNumber(t, POSITIVE)],
    // A sweep may start at 0 GHz: that row is empty, and says so.
    f: [$('#feed-f'), (t) => checkRange(t, POSITIVE, NOT_NEGATIVE)],
    fOverD: [$('#feed-fd'), (t) => checkOptionalNumber(t, POSITIVE)],
  };
  const sizingFields = {
    taper: [$('#size-taper'), (t) => checkNumber(t, NEGATIVE)],
    fOverD: [$('#size-fd'), (t) => checkNumber(t, POSITIVE)],
    f: [$('#size-f'), (t) => checkOneFrequency(t,
      'a horn is sized at one frequency; use this horn in the table above for a sweep')],
    s: [$('#size-s'), (t) => checkNumber(t, POSITIVE)],
  };

  function updateTable(unit) {
    const why = 'No result: correct the input marked beside its field.';
    const clear = () => {
      showWarnings($('.warnings'), []);
      fillTable($('.rows'), [], 0);
      withdrawCsv($('.csv'));
      explain(centres.figure, why);
      explain(reflector.figure, why);
    };
    const input = readFields(fields);
    if (!input) return clear();
    if (markLengthFaults(model, unit, [[$('#feed-a'), input.a, 'both'], [$('#feed-r'), input.r, 'lower']])) {
      return clear();
    }
    const highest = Math.max(input.f[0], input.f.at(-1));
    const tooLarge = checkPatternSize(input.a, $('#feed-a').value, model.wavelength(unit, highest), highest, unit);
    if (tooLarge) {
      markBad($('#feed-a'), tooLarge);
      return clear();
    }
    const { rows, warnings: cautions } = model.feed(input.a, input.r, input.f, input.fOverD, unit);
    const n = rows.frequency.length;
    const warnings = [...cautions];
    for (const [key, level] of [['phase_centre_3db', 3], ['phase_centre_10db', 10]]) {
      const missing = rows[key].some((x, i) => Number.isNaN(x) && rows.frequency[i] !== 0);
      if (missing) warnings.push(`the pattern does not fall to -${level} dB within 90 deg: no phase centre for the ${level} dB beam`);
    }
    const columns = input.fOverD === null ? COLUMNS : [...COLUMNS, ...REFLECTOR_COLUMNS];
    showWarnings($('.warnings'), warnings);
    const view = $('#feed-view');
    view.querySelector('option[value="reflector"]').disabled = input.fOverD === null;
    $('.table-view').hidden = n === 1;
    if (n === 1) {
      // One frequency: every figure, a row each.
      const figures = [{ head: 'Frequency (GHz)', value: fixed(rows.frequency[0], 3) },
        ...columns.map((c) => ({ head: head(c, unit), value: fixed(rows[c.key][0], c.decimals) }))];
      fillTable($('.rows'), [
        { head: 'Quantity', text: (i) => figures[i].head },
        { head: 'Value', text: (i) => figures[i].value },
      ], figures.length);
    } else {
      fillTable($('.rows'), [
        { head: 'Frequency (GHz)', text: (i) => fixed(rows.frequency[i], 3) },
        ...viewColumns(view.value, columns, input.fOverD !== null).map((c) => ({
          head: head(c, unit), text: (i) => fixed(rows[c.key][i], c.decimals),
        })),
      ], n);
    }
    offerCsv($('.csv'), () => ({
      name: 'feed.csv',
      text: csvText([
        { name: 'frequency_ghz', field: (i) => csvDouble(rows.frequency[i]) },
        ...columns.map((c) => ({
          name: c.length ? `${c.csv}_${unit}` : c.csv, field: (i) => csvDouble(rows[c.key][i]),
        })),
      ], n),
    }));
    if (n < 2) {
      const why = 'One frequency: give START:STOP:STEP to see the curves.';
      explain(centres.figure, why);
      explain(reflector.figure, why);
      return;
    }
    const title = `a = ${input.a} ${unit}, R = ${input.r} ${unit}`;
    centres.draw({
      title: `Phase centres and waist offset behind the aperture: ${title}`,
      x: { label: 'Frequency (GHz)' },
      axes: [{ scale: unit, label: `Distance (${unit})` }],
      series: [
        { label: `Phase centre −3 dB (${unit})`, scale: unit },
        { label: `Phase centre −10 dB (${unit})`, scale: unit, dash: [6, 3] },
        { label: `Waist offset (${unit})`, scale: unit, dash: [2, 3] },
      ],
    }, [rows.frequency, rows.phase_centre_3db, rows.phase_centre_10db, rows.waist_offset]);
    if (input.fOverD === null) {
      explain(reflector.figure, 'No reflector: give its focal ratio f/D to see the edge taper and efficiencies.');
      return;
    }
    reflector.draw({
      title: `Reflector f/D = ${input.fOverD}: edge taper and efficiencies`,
      x: { label: 'Frequency (GHz)' },
      axes: [{ scale: 'dB', label: 'Edge taper (dB)' }, { scale: 'eff', label: 'Efficiency', side: 1 }],
      series: [
        { label: 'Edge taper (dB)', scale: 'dB' },
        { label: 'Spillover efficiency', scale: 'eff', dash: [6, 3] },
        { label: 'Taper efficiency', scale: 'eff', dash: [2, 3] },
        { label: 'Illumination efficiency', scale: 'eff' },
      ],
      ranges: { eff: [0, 1] },
    }, [rows.frequency, rows.edge_taper_db, rows.spillover_efficiency, rows.taper_efficiency,
      rows.illumination_efficiency]);
  }

  function updateSizing(unit) {
    const result = $('.sized');
    const use = $('.use-sized');
    use.disabled = true;
    use.onclick = null;
    const input = readFields(sizingFields);
    if (!input) {
      result.textContent = 'No horn: correct the input marked beside its field.';
      return;
    }
    const sized = model.sizeForEdgeTaper(input.taper, input.fOverD, input.f, input.s, unit);
    if (!sized) {
      // The obliquity factor and the spreading to the rim, (1 + cos θ0)/2 each,
      // set the weakest taper any horn gives; the first null of the pattern at S
      // the strongest.
      const theta0 = 2 * Math.atan(1 / (4 * input.fOverD));
      const rimDb = 40 * Math.log10(0.5 * (1 + Math.cos(theta0)));
      const reason = input.taper > rimDb
        ? `must be below ${fixed(rimDb, 2)} dB at f/D ${input.fOverD} (the spreading to the rim alone)`
        : `lies beyond the first null of the pattern at S ${input.s}: no horn reaches it`;
      markBad($('#size-taper'), `${reason}, got ${quoted($('#size-taper').value)}`);
      result.textContent = 'No horn reaches that taper.';
      return;
    }
    if (sized.fault) {
      // Beyond the limits of a horn given: the input to change, with the bound.
      const field = { frequency: '#size-f', fOverD: '#size-fd', s: '#size-s' }[sized.fault.input];
      markBad($(field), `${sized.fault.reason}, got ${quoted($(field).value)}`);
      result.textContent = 'No horn: correct the input marked beside its field.';
      return;
    }
    const g = sized.figures;
    const lengths = `Aperture radius ${fixed(sized.aperture, 4)} ${unit}, slant radius ${fixed(sized.slant, 4)} ${unit}`;
    // A horn that is no cone has no figures: its lengths and the warning say why.
    result.textContent = (Number.isNaN(g.gain_dbi) ? `${lengths}; no figures`
      : `${lengths}; gain ${fixed(g.gain_dbi, 2)} dBi, edge taper ${fixed(g.edge_taper_db, 2)} dB, `
        + `spillover ${fixed(g.spillover_efficiency, 4)}, taper ${fixed(g.taper_efficiency, 4)}, `
        + `illumination ${fixed(g.illumination_efficiency, 4)}`)
      + (sized.warnings.length ? ` (${sized.warnings.join('; ')})` : '');
    use.disabled = false;
    use.onclick = () => useHorn(significant(sized.aperture, 6), significant(sized.slant, 6), input.fOverD);
  }

  return function update(unit) {
    updateTable(unit);
    updateSizing(unit);
  };
}
