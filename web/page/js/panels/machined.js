// Machined horn: the corrugation profile of a sized horn for a band, as the command
// line's `welkap profile` makes it (the same options, defaults and messages), drawn
// to scale from the model's own SVG with its slots marked, and the full-wave
// analysis of that stack across the band by mode matching. The analysis runs on
// workers in passes: a draft with few modes that completes in a fraction of a
// second, then the mode count asked for, whose rows replace the draft's as they
// arrive; the resonance search follows on the last pass. A new input ends the old
// run. Every curve says which mode count drew it.
import { AnalysisRunner } from '../analysis.js';
import { COLORS, explain, showAsPrevious } from '../charts.js';
import {
  checkBand, checkNumber, checkOneFrequency, checkPatternSize, checkWhole, FINITE, NOT_NEGATIVE, orDefault, POSITIVE, quoted,
} from '../inputs.js';
import { csvDouble, csvText, fixed, general } from '../format.js';
import { ANALYSIS_COLUMNS, ANALYSIS_CSV_COLUMNS, CUT_COLUMNS, PROFILE_SHAPES } from '../model.js';
import { fillTable, markBad, offerCsv, readFields, showWarnings, withdrawCsv } from '../ui.js';

// The draft's mode count: a few milliseconds a frequency in the page; the
// convergence study puts its return loss within a few dB and its cross-polar
// within a dB or two of the converged values.
export const DRAFT_MODES = 40;
// The cuts: 0 to 90 degrees in half degrees.
const CUT_THETA = Array.from({ length: 181 }, (_, i) => i / 2);
const MOST_MODES = 400;
const MOST_FREQUENCIES = 1001;

// Table decimals of a length, as the command line's: a micrometre or so.
const lengthDecimals = (unit) => (unit === 'mm' ? 3 : 4);

// The profile's options: the field, its check, and how the command line words a
// default at fault (its kind and the rule it follows).
const OPTIONS = {
  aperture: { id: 'a', check: (t) => checkNumber(t, POSITIVE), kind: 'length' },
  slant: { id: 'r', check: (t) => checkNumber(t, POSITIVE), kind: 'length' },
  band: { id: 'band', check: checkBand, kind: 'frequency' },
  shape: {
    id: 'shape', kind: 'plain',
    check: (t) => (PROFILE_SHAPES.includes(t) ? { value: t }
      : { error: `must be linear, sine, tangent, polynomial, exponential or gaussian, got ${quoted(t)}` }),
  },
  power: { id: 'power', check: orDefault((t) => checkNumber(t, POSITIVE)), kind: 'plain' },
  mix: { id: 'mix', check: orDefault((t) => checkNumber(t, FINITE)), kind: 'plain' },
  pitch: { id: 'pitch', check: orDefault((t) => checkNumber(t, POSITIVE)), kind: 'length', rule: 'λ_c/8' },
  slotRatio: { id: 'delta', check: orDefault((t) => checkNumber(t, FINITE)), kind: 'plain' },
  converterSlots: {
    id: 'converter', kind: 'plain',
    check: orDefault((t) => checkWhole(t, 0, 100000, 'must be a whole number from 0 to 100000 (the most periods built)')),
  },
  firstDepth: { id: 'sigma', check: orDefault((t) => checkNumber(t, POSITIVE)), kind: 'plain' },
  inputRadius: { id: 'ai', check: orDefault((t) => checkNumber(t, POSITIVE)), kind: 'length', rule: 'k_c·a_i = 3' },
  designFrequency: {
    id: 'fc', check: orDefault((t) => checkNumber(t, POSITIVE)), kind: 'frequency', rule: '√(f_min·f_max)',
  },
  length: { id: 'length', check: orDefault((t) => checkNumber(t, POSITIVE)), kind: 'length', rule: 'the linear horn\'s' },
  inputLength: { id: 'lin', check: orDefault((t) => checkNumber(t, NOT_NEGATIVE)), kind: 'length' },
  minWidth: { id: 'minw', check: orDefault((t) => checkNumber(t, NOT_NEGATIVE)), kind: 'length' },
  wall: { id: 'wall', check: orDefault((t) => checkNumber(t, POSITIVE)), kind: 'length', rule: 'λ_c/10' },
};
const ANALYSIS_FIELDS = {
  points: {
    id: 'points',
    check: (t) => checkWhole(t, 2, MOST_FREQUENCIES, `must be a whole number from 2 to ${MOST_FREQUENCIES}`),
  },
  modes: { id: 'modes', check: (t) => checkWhole(t, 1, MOST_MODES, `must be a whole number from 1 to ${MOST_MODES}`) },
  // The walls: '' perfectly conducting, else a metal of the model's table (the chooser's options).
  metal: { id: 'metal', check: (t) => ({ value: t }) },
  cutFrequency: {
    id: 'cf', check: orDefault((t) => checkOneFrequency(t, 'the cuts are at one frequency; the curves take the band')),
  },
  fOverD: { id: 'mfd', check: orDefault((t) => checkNumber(t, POSITIVE)) },
};

const TAKES_POWER = ['sine', 'tangent', 'polynomial'];

// The heading of the command line's profile table, line for line.
function headingLines(p, input, unit) {
  const f = p.figures;
  const d = lengthDecimals(unit);
  const length = (x) => `${fixed(x, d)} ${unit}`;
  const designFrequency = p.settings.designFrequency;
  const lines = [
    `Corrugation profile of a conical corrugated horn: aperture radius ${String(input.aperture)} ${unit}, `
      + `slant radius ${String(input.slant)} ${unit}, band ${String(input.band[0])} to ${String(input.band[1])} GHz`,
    `design frequency ${fixed(designFrequency, 4)} GHz (wavelength ${length(f.wavelength)}), input radius `
      + `${length(f.input_radius)} (k·a_i ${fixed(f.ka_input_band_min, 3)} to ${fixed(f.ka_input_band_max, 3)})`
      + (input.inputLength > 0 ? `, input guide ${length(input.inputLength)} long` : ''),
  ];
  const power = Number.isNaN(p.settings.power) ? '' : ` (power ${String(p.settings.power)}, mix ${String(p.settings.mix)})`;
  lines.push(`${input.shape} profile${power}, flare angle ${fixed(f.flare_angle_deg, 2)} deg, length ${length(f.length)}: `
    + `${f.periods} periods of ${length(f.pitch)}, slot ${length(f.slot_width)}, ridge ${length(f.ridge_width)}`);
  const converter = Math.min(input.converterSlots ?? 5, f.periods);
  const balanced = `balanced slot depth at the aperture ${length(f.balanced_depth_aperture)} `
    + `(fit ${length(f.balanced_depth_fit_aperture)})`;
  lines.push(converter === 0 ? `no mode converter; ${balanced}`
    : `mode converter of ${converter} slots, the first ${String(input.firstDepth ?? 0.5)} λ_c deep; ${balanced}`);
  return lines;
}

// The figure a pass's rows give at each frequency: the last pass's where it has
// arrived, else the one before's.
function latest(passes, column) {
  const j = ANALYSIS_COLUMNS.indexOf(column);
  const n = passes[0].values.length;
  const out = new Float64Array(n).fill(NaN);
  const from = new Int8Array(n).fill(-1);
  passes.forEach((pass, p) => {
    for (let i = 0; i < n; i++) {
      if (pass.values[i]) { out[i] = pass.values[i][j]; from[i] = p; }
    }
  });
  return { values: out, from };
}

// The drawing's dimension text at least this many pixels high, whatever the
// scale the drawing is shown at.
export const LEAST_TEXT_PX = 12;

// The model draws its text 14 units high on a page about 1000 units across; a
// small view shrinks it with the drawing. Here it grows in drawing units, each
// text from the point it is attached at (its anchor and baseline), and the view
// widens to hold it; the scale that sets the size depends on the view, so a few
// passes settle both.
function fitDrawingText(svg) {
  const text = [...svg.querySelectorAll('text')];
  if (!text.length) return;
  svg.dataset.viewBox ??= svg.getAttribute('viewBox');
  svg.dataset.fontSize ??= svg.getAttribute('font-size') ?? '14';
  const [x, y, w, h] = svg.dataset.viewBox.split(/[\s,]+/).map(Number);
  const base = Number(svg.dataset.fontSize);
  const background = svg.querySelector(':scope > rect');
  let size = base;
  for (let pass = 0; pass < 6; pass++) {
    const scale = svg.getScreenCTM()?.a;
    if (!scale) return; // not on the screen: fitted when it is
    const wanted = Math.max(base, LEAST_TEXT_PX / scale);
    if (pass > 0 && Math.abs(wanted - size) < 0.01 * size) break;
    size = wanted;
    svg.setAttribute('font-size', String(size));
    let [x0, y0, x1, y1] = [x, y, x + w, y + h];
    for (const t of text) {
      const b = t.getBBox();
      x0 = Math.min(x0, b.x); y0 = Math.min(y0, b.y);
      x1 = Math.max(x1, b.x + b.width); y1 = Math.max(y1, b.y + b.height);
    }
    const pad = size > base ? 0.3 * size : 0;
    const view = [x0 - (x0 < x ? pad : 0), y0 - (y0 < y ? pad : 0)];
    view.push(x1 + (x1 > x + w ? pad : 0) - view[0], y1 + (y1 > y + h ? pad : 0) - view[1]);
    svg.setAttribute('viewBox', view.join(' '));
    if (background) {
      background.setAttribute('x', String(view[0]));
      background.setAttribute('y', String(view[1]));
    }
  }
}

function column(pass, name) {
  const j = ANALYSIS_COLUMNS.indexOf(name);
  return Float64Array.from(pass.values, (v) => (v ? v[j] : NaN));
}

export function machinedPanel(section, model, charts, workerCount) {
  const $ = (selector) => section.querySelector(selector);
  const field = (id) => $(`#machined-${id}`);
  const matchChart = charts.line($('[data-chart="match"]'));
  const directivityChart = charts.line($('[data-chart="directivity"]'));
  // Made when a focal ratio is first given, beside the directivity's.
  let feedChart = null;
  const cutsChart = charts.line($('[data-chart="cuts"]'));
  const drawing = $('figure.drawing');
  const runner = new AnalysisRunner(model.module, workerCount);
  section.analysisRunner = runner; // for the page tests: the workers ended
  const buttons = {
    profile: $('button.csv[data-file="profile"]'),
    sections: $('button.csv[data-file="sections"]'),
    dxf: $('button.csv[data-file="dxf"]'),
    analysis: $('button.csv[data-file="analysis"]'),
    cuts: $('button.csv[data-file="cuts"]'),
  };
  // The walls' chooser lists the model's metals (in the page too, so that the
  // URL can choose one before the model loads), each with its conductivity.
  const metals = model.metals().map((m) => m.name);
  const choices = [...field('metal').options].slice(1);
  if (choices.map((o) => o.value).join() !== metals.join()) {
    throw new Error('welkap.wasm: its metals differ from the page\'s');
  }
  model.metals().forEach((m, i) => { choices[i].textContent = `${m.name}, ${general(m.conductivity, 3)} S/m`; });
  const fields = {};
  for (const [key, option] of Object.entries({ ...OPTIONS, ...ANALYSIS_FIELDS })) {
    fields[key] = [field(option.id), option.check];
  }

  let shown = null;    // the profile drawn: {profile, input, unit}
  let analysis = null; // the run: {key, frequencies, passes, cut, resonances, gain, ...}
  let frame = 0;

  function clearAnalysis(why) {
    runner.cancel();
    analysis = null;
    for (const chart of [matchChart, directivityChart, cutsChart]) explain(chart.figure, why);
    fillTable($('table.analysis'), [], 0);
    $('table.analysis').classList.remove('previous');
    withdrawCsv(buttons.analysis);
    withdrawCsv(buttons.cuts);
    $('.status').hidden = true;
    section.dataset.analysis = 'none';
  }

  function clear(why) {
    shown = null;
    showWarnings($('.warnings'), []);
    $('.heading').replaceChildren();
    fillTable($('table.rows'), [], 0);
    for (const button of [buttons.profile, buttons.sections, buttons.dxf]) withdrawCsv(button);
    $('.svg-box').replaceChildren();
    $('.slot-row').textContent = '';
    explain(drawing, why);
    clearAnalysis(why);
  }

  // The command line's message for the model's error, beside the field at fault.
  function markModelError(error, unit) {
    const option = OPTIONS[error.field];
    const input = field(option.id);
    let text;
    if (input.value !== '' && !input.disabled) {
      text = `${error.reason}, got ${quoted(input.value)}`;
    } else {
      const value = option.kind === 'length' ? `${general(error.value, 4)} ${unit}`
        : option.kind === 'frequency' ? `${general(error.value, 4)} GHz` : error.valueText;
      text = `${error.reason}, got the default ${value}${option.rule ? ` (${option.rule})` : ''}`;
    }
    markBad(input, text);
  }

  function showSlot(period) {
    for (const row of $('table.rows').querySelectorAll('tr.hovered')) row.classList.remove('hovered');
    for (const rect of $('.svg-box').querySelectorAll('rect.slot.hovered')) rect.classList.remove('hovered');
    if (!shown || !period) {
      $('.slot-row').textContent = 'Point at a slot to see its row of the profile table.';
      return;
    }
    const { rows } = shown.profile;
    const i = period - 1;
    const unit = shown.unit;
    const d = lengthDecimals(unit);
    const L = (x) => `${fixed(x, d)} ${unit}`;
    $('.slot-row').textContent = `Period ${period} (${rows.role[i] === 0 ? 'converter' : 'body'}): z ${L(rows.z[i])}, `
      + `slot ${L(rows.slot_width[i])} wide and ${L(rows.slot_depth[i])} deep to radius ${L(rows.slot_radius[i])}, `
      + `ridge ${L(rows.ridge_width[i])} wide at radius ${L(rows.ridge_radius[i])}`;
    const row = $('table.rows tbody').children[i];
    if (row) {
      row.classList.add('hovered');
      const box = row.closest('.table-box');
      if (box.scrollHeight > box.clientHeight) box.scrollTop = row.offsetTop - box.clientHeight / 2;
    }
    // A stepped slot is drawn as two rects, its leg and its shelf.
    for (const rect of $('.svg-box').querySelectorAll(`rect.slot[data-period="${period}"]`)) rect.classList.add('hovered');
  }

  const svgBox = $('.svg-box');
  // A new width of the drawing's box (a turned phone, the panel shown) sets its
  // text again.
  let fittedWidth = 0;
  new ResizeObserver(() => {
    const svg = svgBox.querySelector('svg');
    if (!svg || svgBox.clientWidth === fittedWidth) return;
    fittedWidth = svgBox.clientWidth;
    fitDrawingText(svg);
  }).observe(svgBox);
  svgBox.addEventListener('pointerover', (event) => {
    const rect = event.target.closest?.('rect.slot');
    if (rect) showSlot(Number(rect.dataset.period));
  });
  svgBox.addEventListener('click', (event) => {
    const rect = event.target.closest?.('rect.slot');
    showSlot(rect ? Number(rect.dataset.period) : null);
  });
  svgBox.addEventListener('pointerleave', () => showSlot(null));

  function drawProfile(profile, input, unit) {
    shown = { profile, input, unit };
    showWarnings($('.warnings'), profile.warnings);
    $('.heading').replaceChildren(...headingLines(profile, input, unit).map((line) => {
      const p = document.createElement('p');
      p.textContent = line;
      return p;
    }));
    const d = lengthDecimals(unit);
    const { rows } = profile;
    const length = (name, head) => ({ head: `${head} (${unit})`, text: (i) => fixed(rows[name][i], d) });
    fillTable($('table.rows'), [
      { head: 'Period', text: (i) => String(rows.period[i]) },
      length('z', 'z'), length('slot_width', 'Slot width'), length('ridge_width', 'Ridge width'),
      length('ridge_radius', 'Ridge radius'), length('slot_depth', 'Slot depth'), length('slot_radius', 'Slot radius'),
    ], profile.periods, (i) => (rows.role[i] === 0 ? 'converter' : ''));
    explain(drawing, null);
    drawing.querySelector('figcaption').textContent = `Half cross-section to scale (${unit}): `
      + `${profile.figures.periods} periods, the mode converter's slots shaded; the input face, left, mates with a `
      + 'circular waveguide of the input radius';
    svgBox.innerHTML = profile.svg;
    const svg = svgBox.querySelector('svg');
    svg.setAttribute('role', 'img');
    svg.setAttribute('aria-label', `Half cross-section of the horn, ${profile.figures.periods} slots`);
    fittedWidth = svgBox.clientWidth;
    fitDrawingText(svg);
    showSlot(null);

    const u = unit;
    offerCsv(buttons.profile, () => ({
      name: 'profile.csv',
      text: csvText([
        { name: 'period', field: (i) => String(rows.period[i]) },
        ...['z', 'slot_width', 'ridge_width', 'ridge_radius', 'slot_depth', 'slot_radius']
          .map((name) => ({ name: `${name}_${u}`, field: (i) => csvDouble(rows[name][i]) })),
        { name: 'role', field: (i) => (rows.role[i] === 0 ? 'converter' : 'body') },
      ], profile.periods),
    }));
    offerCsv(buttons.sections, () => ({ name: 'sections.csv', text: profile.sectionsCsv }));
    offerCsv(buttons.dxf, () => ({ name: 'horn.dxf', text: profile.dxf, type: 'application/dxf' }));
  }

  // The analysis's passes: the draft, then the count asked for (one pass when
  // that is no more than the draft's).
  function passesFor(modes) {
    return modes > DRAFT_MODES ? [DRAFT_MODES, modes] : [modes];
  }

  function startAnalysis(profile, input, unit) {
    const [low, high] = input.band;
    const n = input.points;
    const frequencies = Array.from({ length: n }, (_, i) => (i === n - 1 ? high
      : Number((low + (i * (high - low)) / (n - 1)).toPrecision(15))));
    const cutFrequency = input.cutFrequency ?? profile.settings.designFrequency;
    const passes = passesFor(input.modes);
    const fOverD = input.fOverD ?? null;
    const metal = metals.indexOf(input.metal ?? '');
    const key = JSON.stringify([Array.from(profile.sections), unit, frequencies, passes, cutFrequency, fOverD, metal]);
    if (analysis && analysis.key === key) {
      scheduleDraw();
      return;
    }
    // The aperture model's pattern is sized for ka up to 1000.
    const fits = !checkPatternSize(input.aperture, '', model.wavelength(unit, high), high, unit);
    const gain = fits ? model.feed(input.aperture, input.slant, frequencies, null, unit).rows.gain_dbi
      : new Float64Array(n).fill(NaN);
    analysis = {
      key, frequencies, unit, cutFrequency, gain, fOverD, metal: metal >= 0 ? metals[metal] : null,
      passes: passes.map((modes) => ({ modes, values: new Array(n).fill(null), errors: [], arrived: 0, cut: null })),
      resonances: null, warnings: null, failed: null,
    };
    withdrawCsv(buttons.analysis);
    withdrawCsv(buttons.cuts);
    section.dataset.analysis = 'running';
    const run = analysis;
    runner.start({
      sections: profile.sections, stackKey: key, unit, frequencies, passes, metal,
      cut: { frequency: cutFrequency, theta: CUT_THETA }, fOverD,
    }, (event) => receive(run, event));
    performance.mark('machined-start');
    scheduleDraw();
  }

  function receive(run, event) {
    if (run !== analysis) return;
    const pass = run.passes[event.pass];
    if (event.type === 'row') {
      pass.values[event.index] = event.values;
      if (event.error) pass.errors.push({ index: event.index, text: event.error });
      pass.arrived += 1;
    } else if (event.type === 'passDone') {
      // Every frequency of a pass: its curves are complete.
      performance.mark(event.pass === run.passes.length - 1 ? 'machined-complete' : 'machined-draft-complete');
    } else if (event.type === 'cut') {
      pass.cut = event.error ? { error: event.error } : { columns: event.columns, frequency: event.frequency };
    } else if (event.type === 'warnings') {
      run.warnings = event.list;
    } else if (event.type === 'resonances') {
      run.resonances = event.list;
      run.warnings = event.warnings;
      performance.mark('machined-resonances');
    } else if (event.type === 'failed') {
      run.failed = event.error;
    }
    // Where the run is, for the page tests: complete when the last pass's rows
    // and cuts are all in, then its resonances.
    const last = run.passes.at(-1);
    const complete = last.arrived === run.frequencies.length && last.cut;
    section.dataset.analysis = run.failed ? 'failed' : !complete ? 'running'
      : run.resonances ? 'resonances' : 'complete';
    scheduleDraw();
  }

  function scheduleDraw() {
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      if (analysis && !section.hidden) drawAnalysis(analysis);
    });
  }

  function status(run) {
    const parts = run.passes.map((pass, p) => {
      const draft = p < run.passes.length - 1 ? ' (draft)' : '';
      return pass.arrived === run.frequencies.length ? `N = ${pass.modes}${draft}: complete`
        : `N = ${pass.modes}${draft}: ${pass.arrived} of ${run.frequencies.length} frequencies`;
    });
    const last = run.passes.at(-1);
    if (last.arrived === run.frequencies.length) {
      const found = run.resonances?.length;
      parts.push(!run.resonances ? 'searching for narrow resonances…'
        : found === 0 ? 'no narrow resonances found'
          : `${found} narrow resonance${found === 1 ? '' : 's'} found`);
    }
    return parts.join(' · ');
  }

  // The machined horn as the feed of a paraboloid: its edge taper in the E and H
  // planes and its aperture efficiency from the full-wave pattern (the last
  // pass's), when a focal ratio is given.
  function drawFeed(run, x, last, drawnModes) {
    // A chart of the panel only while a focal ratio is given.
    if (run.fOverD === null) {
      if (feedChart) feedChart.figure.hidden = true;
      return;
    }
    if (!feedChart) {
      const figure = document.createElement('figure');
      figure.className = 'chart';
      figure.dataset.chart = 'feed';
      figure.innerHTML = '<figcaption></figcaption><div class="plot"></div><p class="why" hidden></p>';
      $('[data-chart="directivity"]').after(figure);
      feedChart = charts.line(figure);
    }
    feedChart.figure.hidden = false;
    feedChart.draw({
      title: `Edge taper and aperture efficiency on a reflector of f/D ${String(run.fOverD)} (${drawnModes})`,
      x: { label: 'Frequency (GHz)' },
      axes: [{ scale: 'dB', label: 'Edge taper (dB)' }, { scale: 'eff', label: 'Aperture efficiency', side: 1 }],
      series: [
        { label: `Aperture efficiency, N = ${last.modes}`, scale: 'eff', color: COLORS[0], width: 1.8, spanGaps: true },
        { label: 'Edge taper, E plane', scale: 'dB', color: COLORS[1], width: 1.8, spanGaps: true },
        { label: 'Edge taper, H plane', scale: 'dB', color: COLORS[2], dash: [5, 4], width: 1.8, spanGaps: true },
      ],
    }, [x, column(last, 'aperture_efficiency'), column(last, 'edge_taper_e_db'), column(last, 'edge_taper_h_db')]);
  }

  function drawAnalysis(run) {
    const n = run.frequencies.length;
    const last = run.passes.at(-1);
    const done = run.passes.reduce((s, p) => s + p.arrived, 0);
    const statusLine = $('.status');
    statusLine.hidden = false;
    statusLine.querySelector('progress').max = n * run.passes.length;
    statusLine.querySelector('progress').value = done;
    statusLine.querySelector('span').textContent = run.failed ? `The analysis stopped: ${run.failed}` : status(run);
    if (run.failed) {
      for (const chart of [matchChart, directivityChart, cutsChart]) explain(chart.figure, `No analysis: ${run.failed}.`);
      return;
    }
    // The old run's curves and rows stay until this one has something to draw,
    // said to be the previous inputs'.
    if (!run.passes.some((p) => p.arrived > 0 || p.cut) && !run.failed) {
      showAsPrevious(matchChart.figure, 'Return loss and peak cross-polar');
      showAsPrevious(directivityChart.figure, 'Directivity beside the aperture model\'s gain');
      showAsPrevious(cutsChart.figure, 'Cuts');
      const table = $('table.analysis');
      const caption = table.querySelector('caption');
      if (caption && !table.classList.contains('previous')) {
        table.classList.add('previous');
        caption.textContent = 'The previous inputs\' rows, until the new analysis\'s arrive.';
      }
      return;
    }
    $('table.analysis').classList.remove('previous');
    const failedEverywhere = run.passes.every((p) => p.arrived === n && p.values.every((v) => !v || Number.isNaN(v[1])));
    if (failedEverywhere) {
      const why = `No analysis: ${run.passes[0].errors[0]?.text ?? 'no frequency of the band can be analysed'}.`;
      for (const chart of [matchChart, directivityChart, cutsChart]) explain(chart.figure, why);
      return;
    }
    const x = Float64Array.from(run.frequencies);
    const draft = run.passes.length > 1 ? run.passes[0] : null;
    const lastComplete = last.arrived === n;
    // The draft fades out as the last pass fills, and goes when it is complete.
    const draftShown = draft && !lastComplete;
    const filling = (pass) => (pass.arrived === n ? '' : `, ${pass.arrived} of ${n}`);
    const series = (label, scale, colour, pass) => ({
      label: `${label}, N = ${pass.modes}${pass === draft ? ' (draft)' : ''}`, scale, color: colour,
      dash: pass === draft ? [5, 4] : undefined, width: pass === draft ? 1.2 : 1.8, spanGaps: true,
    });
    // Numbered at the top (alternating rows, for resonances close together), and
    // listed in the note.
    const resonanceMarks = (run.resonances ?? []).map((r, k) => ({ x: r.frequency, label: `${k + 1}`, row: k % 2 }));
    const resonanceList = (run.resonances ?? []).map((r, k) => `${k + 1} at ${fixed(r.frequency, 3)} GHz`).join(', ');
    const matchSeries = [];
    const matchData = [x];
    if (draftShown) {
      matchSeries.push(series('Return loss', 'rl', '#8fb3dd', draft), series('Peak cross-polar', 'xp', '#e6a29b', draft));
      matchData.push(column(draft, 'return_loss_db'), column(draft, 'cross_polar_db'));
    }
    matchSeries.push(series('Return loss', 'rl', COLORS[0], last), series('Peak cross-polar', 'xp', COLORS[1], last));
    matchData.push(column(last, 'return_loss_db'), column(last, 'cross_polar_db'));
    const drawnModes = draftShown ? `N = ${draft.modes} draft, N = ${last.modes}${filling(last)}` : `N = ${last.modes}`;
    matchChart.draw({
      title: `Return loss and peak cross-polar (${drawnModes})`,
      x: { label: 'Frequency (GHz)' },
      axes: [{ scale: 'rl', label: 'Return loss (dB)' }, { scale: 'xp', label: 'Cross-polar (dB)', side: 1 }],
      series: matchSeries,
      note: resonanceMarks.length ? `Dotted lines: narrow resonances the analysis found, ${resonanceList} (rows `
        + 'beside them are not representative of their neighbourhood).' : '',
    }, matchData, { verticals: resonanceMarks });

    const directivitySeries = [];
    const directivityData = [x];
    if (draftShown) {
      directivitySeries.push(series('Directivity', 'dBi', '#8fb3dd', draft));
      directivityData.push(column(draft, 'directivity_dbi'));
    }
    directivitySeries.push(series('Directivity', 'dBi', COLORS[0], last),
      { label: 'Gain of the aperture model', scale: 'dBi', color: COLORS[2], dash: [2, 3] });
    directivityData.push(column(last, 'directivity_dbi'), run.gain);
    directivityChart.draw({
      title: `Directivity beside the aperture model's gain (${drawnModes})`,
      x: { label: 'Frequency (GHz)' },
      axes: [{ scale: 'dBi', label: 'dBi' }],
      series: directivitySeries,
    }, directivityData, { verticals: resonanceMarks.map((m) => ({ ...m, label: '' })) });
    drawFeed(run, x, last, drawnModes);

    const cutPass = [...run.passes].reverse().find((p) => p.cut);
    if (!cutPass) {
      explain(cutsChart.figure, `Cuts at ${fixed(run.cutFrequency, 4)} GHz: waiting for the first pass…`);
    } else if (cutPass.cut.error) {
      explain(cutsChart.figure, `No cuts at ${fixed(run.cutFrequency, 4)} GHz: ${cutPass.cut.error}.`);
    } else {
      const c = cutPass.cut.columns;
      const floor = -60;
      const clip = (values) => Float64Array.from(values, (v) => (Number.isFinite(v) ? Math.max(v, floor) : v));
      // The cross-polar's peak (a null, NaN, is no peak).
      let peak = -1;
      for (let i = 0; i < c.theta_deg.length; i++) {
        if (Number.isFinite(c.cross_45_db[i]) && (peak < 0 || c.cross_45_db[i] > c.cross_45_db[peak])) peak = i;
      }
      const cutModes = cutPass === last ? `N = ${cutPass.modes}` : `N = ${cutPass.modes} draft; N = ${last.modes} to come`;
      cutsChart.draw({
        title: `Cuts at ${fixed(run.cutFrequency, 4)} GHz (${cutModes})`,
        x: { label: 'Angle θ (°)' },
        axes: [{ scale: 'dB', label: 'dB re boresight' }],
        series: [
          { label: 'E-plane', scale: 'dB' }, { label: 'H-plane', scale: 'dB', dash: [6, 3] },
          { label: '45° co-polar', scale: 'dB', dash: [2, 3] }, { label: '45° cross-polar', scale: 'dB' },
        ],
        ranges: { dB: [floor, 0] },
      }, [c.theta_deg, clip(c.e_plane_db), clip(c.h_plane_db), clip(c.co_45_db), clip(c.cross_45_db)], {
        levels: [{ y: -3, scale: 'dB' }, { y: -10, scale: 'dB' }],
        points: peak < 0 ? [] : [{ x: c.theta_deg[peak], y: c.cross_45_db[peak], scale: 'dB', color: COLORS[3],
          label: `cross-polar peak ${fixed(c.cross_45_db[peak], 2)} dB at ${fixed(c.theta_deg[peak], 1)}°` }],
      });
      if (cutPass === last) {
        offerCsv(buttons.cuts, () => ({
          name: 'cuts.csv',
          text: csvText(CUT_COLUMNS.map((name) => ({ name, field: (i) => csvDouble(c[name][i]) })), c.theta_deg.length),
        }));
      }
    }

    // The table: the last pass's figures where they have arrived, the draft's
    // (grey) before them.
    const rl = latest(run.passes, 'return_loss_db');
    const xp = latest(run.passes, 'cross_polar_db').values;
    const dir = latest(run.passes, 'directivity_dbi').values;
    const truncation = latest(run.passes, 'truncation_db').values;
    const insertionLoss = latest(run.passes, 'insertion_loss_db').values;
    const disturbed = new Map();
    for (const r of run.resonances ?? []) for (const i of r.rows) disturbed.set(i, r);
    const cell = (values, d) => (i) => (rl.from[i] < 0 ? '…' : fixed(values[i], d));
    const lastIndex = run.passes.length - 1;
    fillTable($('table.analysis'), [
      { head: 'Frequency (GHz)', text: (i) => fixed(run.frequencies[i], 3) },
      { head: 'Return loss (dB)', text: cell(rl.values, 2) },
      { head: 'Cross-polar (dB)', text: cell(xp, 2) },
      { head: 'Directivity (dBi)', text: cell(dir, 2) },
      { head: 'Aperture model gain (dBi)', text: (i) => fixed(run.gain[i], 2) },
      { head: 'Truncation error (dB)', text: cell(truncation, 2) },
      ...(run.metal ? [{ head: 'Insertion loss (dB)', text: cell(insertionLoss, 4) }] : []),
    ], n, (i) => [rl.from[i] >= 0 && rl.from[i] < lastIndex ? 'draft' : '', disturbed.has(i) ? 'flagged' : '']
      .filter(Boolean).join(' '));
    const caption = document.createElement('caption');
    caption.textContent = (lastComplete ? `Mode matching with N = ${last.modes} modes in the widest section.`
      : `Grey: the draft with N = ${draft?.modes ?? last.modes} modes, until the N = ${last.modes} rows arrive.`)
      + ' Truncation error: the largest change of RL (where under 30 dB), XP (where above -40 dB) or D from N/2 to N.'
      + (run.metal ? ` Walls of ${run.metal}: the insertion loss is the ohmic loss, from the power balance.` : '')
      + (disturbed.size ? ' Shaded: rows beside a narrow resonance.' : '');
    $('table.analysis').prepend(caption);

    if (lastComplete) {
      const u = run.unit;
      // The command line's columns, and with metal walls its insertion loss.
      const count = ANALYSIS_CSV_COLUMNS;
      const names = ANALYSIS_COLUMNS.slice(0, count)
        .map((name) => (name.startsWith('phase_centre') ? `${name}_${u}` : name));
      if (run.metal) names.push('insertion_loss_db');
      const at = (j) => (j < count ? j : ANALYSIS_COLUMNS.indexOf('insertion_loss_db'));
      offerCsv(buttons.analysis, () => ({
        name: 'analysis.csv',
        text: csvText(names.map((name, j) => ({ name, field: (i) => csvDouble(last.values[i]?.[at(j)] ?? NaN) })), n),
      }));
    }
    // The profile's warnings, then the sweep's as the command line words them
    // (after the last pass; again with the resonances when they are found).
    showWarnings($('.warnings'), [...(shown?.profile.warnings ?? []), ...(run.warnings ?? [])]);
  }

  return function update(unit) {
    const why = 'No result: correct the input marked beside its field.';
    const shape = field('shape').value;
    // The shape's own options only: the others are not the command line's to take.
    field('power').disabled = !TAKES_POWER.includes(shape);
    field('mix').disabled = !TAKES_POWER.includes(shape);
    field('length').disabled = shape === 'linear';
    for (const [el] of Object.values(fields)) {
      if (!el.disabled) continue;
      document.getElementById(el.getAttribute('aria-describedby')).textContent = '';
      el.removeAttribute('aria-invalid');
    }
    const input = readFields(Object.fromEntries(Object.entries(fields).filter(([, [el]]) => !el.disabled)));
    if (!input) return clear(why);
    const options = {
      bandMin: input.band[0], bandMax: input.band[1], aperture: input.aperture, slant: input.slant,
      designFrequency: input.designFrequency, inputRadius: input.inputRadius, shape: input.shape,
      power: input.power, mix: input.mix, length: input.length, pitch: input.pitch, slotRatio: input.slotRatio,
      converterSlots: input.converterSlots, firstDepth: input.firstDepth, inputLength: input.inputLength,
      minWidth: input.minWidth, wall: input.wall,
    };
    for (const key of Object.keys(options)) if (options[key] === null || options[key] === undefined) options[key] = NaN;
    const profile = model.profile(options, unit);
    if (profile.error) {
      markModelError(profile.error, unit);
      return clear(why);
    }
    drawProfile(profile, input, unit);
    startAnalysis(profile, input, unit);
  };
}
