// The page in headless Chromium: each panel's shown figures against the native
// model (welkap_web_expected) and the dialogue's known digits, bad inputs, the
// URL round trip, csv downloads, drawn charts, the keyboard, screenshots, and a
// console free of errors.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { environment, launch, openPage, serve, settle } from './browser.mjs';
import { coarseToFine } from '../page/js/analysis.js';

const pageDir = environment('WELKAP_PAGE_DIR');
const expectedProgram = environment('WELKAP_EXPECTED');
const screenshots = environment('WELKAP_SCREENSHOTS');
const LAPTOP = { width: 1366, height: 768 };
const PHONE = { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

let server;
let chromium;
const opened = [];

before(async () => {
  server = await serve(pageDir);
  chromium = await launch();
  fs.mkdirSync(screenshots, { recursive: true });
});

after(async () => {
  await chromium?.close();
  await server?.close();
});

// The native model's answer: figures on the first line, caution texts after "! ".
function expected(...args) {
  const lines = execFileSync(expectedProgram, args.map(String), { encoding: 'utf8' }).trim().split('\n');
  return {
    fields: lines[0].trim().split(/\s+/),
    cautions: lines.filter((l) => l.startsWith('! ')).map((l) => l.slice(2)),
    lines: lines.slice(1).filter((l) => !l.startsWith('! ')).map((l) => l.split(' ').map(Number)),
  };
}

// The command line's empty figure is '-', the page's '–'.
const shown = (field) => (field === '-' ? '–' : field);

// Opens the page on a query; the pages opened before are closed, their console
// errors kept for the last test.
async function open(query, viewport = LAPTOP) {
  await closeAll();
  const { page, errors } = await openPage(chromium.browser, `${server.url}?${new URLSearchParams(query)}`, viewport);
  const offHost = [];
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(server.url) && !url.startsWith('data:') && !url.startsWith('blob:')) offHost.push(url);
  });
  opened.push({ page, errors, offHost });
  await settle(page);
  return page;
}

async function closeAll() {
  for (const { page } of opened) if (!page.isClosed()) await page.close();
}

// Replaces a field's text by typing, as a user would.
async function type(page, selector, text) {
  await page.focus(selector);
  await page.$eval(selector, (input) => input.select());
  if (text === '') await page.keyboard.press('Backspace');
  else await page.keyboard.type(text);
  await settle(page);
}

const tableRows = (page, panel) => page.$$eval(`#${panel} table.rows tbody tr`,
  (rows) => rows.map((row) => [...row.cells].filter((cell) => !cell.classList.contains('mark'))
    .map((cell) => cell.textContent)));
const tableHead = (page, panel) => page.$$eval(`#${panel} table.rows thead th`, (cells) => cells.map((c) => c.textContent));
const warnings = (page, panel) => page.$$eval(`#${panel} .warnings li`, (items) => items.map((li) => li.textContent));
const figures = (page) => page.$$eval('#pattern table.figures tr',
  (rows) => Object.fromEntries(rows.map((row) => [row.cells[0].textContent, row.cells[1].textContent])));

// Rounds a double of the physics as the page shows it (no exact ties occur).
const round = (x, d) => (x === '-' ? '–' : Number(x).toFixed(d));

function closeTo(actual, wanted, what) {
  if (wanted === '-') {
    assert.equal(actual, '', `${what}: empty where the model gives nothing`);
    return;
  }
  const a = Number(actual);
  const w = Number(wanted);
  assert.ok(Math.abs(a - w) <= 1e-9 * Math.max(1, Math.abs(w)), `${what}: ${actual} against ${wanted}`);
}

// Downloads the panel's csv into a fresh folder and returns its lines.
async function downloadCsv(page, panel) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'welkap-csv-'));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
  await page.click(`#${panel} button.csv`);
  const deadline = Date.now() + 10_000;
  let files = [];
  while (Date.now() < deadline) {
    files = fs.readdirSync(dir).filter((f) => f.endsWith('.csv'));
    if (files.length === 1) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.equal(files.length, 1, `${panel}: one csv downloaded`);
  const text = fs.readFileSync(path.join(dir, files[0]), 'utf8');
  fs.rmSync(dir, { recursive: true, force: true });
  return { name: files[0], lines: text.trimEnd().split('\n') };
}

// Values START + i·STEP to 15 digits, as the command line makes them, as text
// that reads back exactly.
function range(start, stop, step) {
  const n = Math.floor((stop - start) / step + 1e-9) + 1;
  return Array.from({ length: n }, (_, i) => String(i === 0 ? start : Number((start + i * step).toPrecision(15))));
}

describe('design panel', () => {
  test('shows the dialogue\'s digits for its README horn', async () => {
    const page = await open({ p: 'design', u: 'in', f: '10', g: '20', s: '0.5' });
    assert.deepEqual(await tableRows(page, 'design'), [['0.5000', '2.927', '7.259']]);
    assert.deepEqual(await tableHead(page, 'design'), ['S', 'Aperture radius (in)', 'Slant radius (in)', 'Horn']);
  });

  const cases = [
    { u: 'cm', f: '12', g: '22', s: [0.1, 1, 0.1] },
    { u: 'mm', f: '30', g: '25', s: [0, 0.3, 0.15] },   // S = 0: no slant radius, a caution
    { u: 'in', f: '4', g: '17.5', s: [0.8, 1.4, 0.2] }, // beyond the fit: a caution
  ];
  for (const c of cases) {
    test(`equals the native model: ${c.f} GHz, ${c.g} dB, S ${c.s.join(':')} ${c.u}`, async () => {
      const page = await open({ p: 'design', u: c.u, f: c.f, g: c.g, s: c.s.join(':') });
      const rows = await tableRows(page, 'design');
      const values = range(...c.s);
      assert.equal(rows.length, values.length);
      const cautions = new Set();
      values.forEach((s, i) => {
        const want = expected('design', c.f, c.g, s, c.u);
        assert.deepEqual(rows[i], want.fields.map(shown), `row ${i}, S = ${s}`);
        want.cautions.forEach((t) => cautions.add(t));
      });
      assert.deepEqual(new Set(await warnings(page, 'design')), cautions);
    });
  }
});

describe('horn panel', () => {
  test('shows the dialogue\'s digits for a 3 in by 10 in horn at 10 GHz', async () => {
    const page = await open({ p: 'horn', u: 'in', a: '3', r: '10', hf: '10' });
    assert.deepEqual(await tableRows(page, 'horn'), [['10.000', '21.16', '15.6', '28.8']]);
  });

  const cases = [
    { u: 'in', a: '2.927119', r: '7.259288', f: [8, 12, 0.5] },
    { u: 'cm', a: '7.62', r: '25.4', f: [9, 11, 0.25] },
    { u: 'mm', a: '40', r: '150', f: [12, 18, 1] },
    { u: 'in', a: '0.3', r: '2', f: [10, 14, 2] }, // too small: no beamwidths, cautions
    { u: 'in', a: '3', r: '10', f: [0, 10, 5] },   // 0 GHz: no gain, a caution
  ];
  for (const c of cases) {
    test(`equals the native model: a ${c.a}, R ${c.r} ${c.u}, ${c.f.join(':')} GHz`, async () => {
      const page = await open({ p: 'horn', u: c.u, a: c.a, r: c.r, hf: c.f.join(':') });
      const rows = await tableRows(page, 'horn');
      const values = range(...c.f);
      assert.equal(rows.length, values.length);
      const cautions = new Set();
      values.forEach((f, i) => {
        const want = expected('gain', c.a, c.r, f, c.u);
        assert.deepEqual(rows[i].slice(1), want.fields.map(shown), `row ${i}, ${f} GHz`);
        assert.equal(rows[i][0], Number(f).toFixed(3));
        want.cautions.forEach((t) => cautions.add(t));
      });
      assert.deepEqual(new Set(await warnings(page, 'horn')), cautions);
      assert.ok(!(await page.$eval('#horn', (s) => s.textContent.includes('NaN'))), 'no NaN shown');
    });
  }
});

describe('pattern panel', () => {
  test('figures and the cut equal the native model', async () => {
    const query = { p: 'pattern', u: 'in', a: '2.927', r: '7.259', pf: '10', t: '0:90:2.5', l: '3, 10, 20' };
    const page = await open(query);
    const want = expected('pattern', 2.927, 7.259, 10, 'in', 0, 90, 2.5, 3, 10, 20);
    const [s, gain, sidelobeDb, sidelobeDeg, bw3, bw10, bw20] = want.fields;
    const shownFigures = await figures(page);
    assert.equal(shownFigures['Phase deviation S (wavelengths)'], round(s, 4));
    assert.equal(shownFigures['Gain (dBi)'], round(gain, 2));
    assert.equal(shownFigures['3 dB beamwidth, exact (°)'], round(bw3, 2));
    assert.equal(shownFigures['10 dB beamwidth, exact (°)'], round(bw10, 2));
    assert.ok(shownFigures['20 dB beamwidth, exact (°)'].startsWith(round(bw20, 2)));
    const sidelobe = shownFigures['First sidelobe (dB) at θ (°)'];
    if (sidelobeDb === '-') assert.match(sidelobe, /none within 90°/);
    else assert.equal(sidelobe, `${round(sidelobeDb, 2)} at ${round(sidelobeDeg, 2)}`);
    // The exact pattern of this horn, independent of the model: about 17.1° and 35.3°.
    assert.ok(Math.abs(Number(shownFigures['3 dB beamwidth, exact (°)']) - 17.1) < 0.05);
    assert.ok(Math.abs(Number(shownFigures['10 dB beamwidth, exact (°)']) - 35.3) < 0.05);

    const csv = await downloadCsv(page, 'pattern');
    assert.equal(csv.name, 'pattern.csv');
    assert.equal(csv.lines[0], 'theta_deg,power_db,phase_deg');
    assert.equal(csv.lines.length - 1, want.lines.length);
    want.lines.forEach((point, i) => {
      const fields = csv.lines[i + 1].split(',');
      point.forEach((x, j) => closeTo(fields[j], x, `cut row ${i} column ${j}`));
    });
  });

  test('a descending cut lists the angles as asked, with the same values', async () => {
    const page = await open({ p: 'pattern', u: 'cm', a: '7.435', r: '18.44', pf: '12', t: '90:0:-7.5', l: '3' });
    const want = expected('pattern', 7.435, 18.44, 12, 'cm', 0, 90, 7.5, 3).lines.reverse();
    const csv = await downloadCsv(page, 'pattern');
    assert.equal(csv.lines.length - 1, want.length);
    want.forEach((point, i) => {
      const fields = csv.lines[i + 1].split(',');
      point.forEach((x, j) => closeTo(fields[j], x, `row ${i} column ${j}`));
    });
  });

  test('a pattern that stays above a level says so', async () => {
    const page = await open({ p: 'pattern', u: 'cm', a: '2', r: '10', pf: '10', t: '0:90:1', l: '3, 60' });
    const want = expected('pattern', 2, 10, 10, 'cm', 0, 90, 1, 3, 60);
    const shownFigures = await figures(page);
    if (want.fields[5] === '-') assert.match(shownFigures['60 dB beamwidth, exact (°)'], /stays above −60 dB to 90°/);
    else assert.equal(shownFigures['60 dB beamwidth, exact (°)'], round(want.fields[5], 2));
    assert.ok(!(await page.$eval('#pattern', (s) => s.textContent.includes('NaN'))));
  });
});

describe('feed panel', () => {
  const names = ['s', 'gain_dbi', 'waist_radius_cm', 'waist_offset_cm', 'gaussian_coupling',
    'phase_centre_3db_cm', 'phase_centre_10db_cm', 'subtended_half_angle_deg', 'edge_taper_db',
    'spillover_efficiency', 'taper_efficiency', 'illumination_efficiency'];
  const decimals = [4, 2, 3, 3, 4, 3, 3, 2, 2, 4, 4, 4];

  test('table and csv equal the native model, with a reflector', async () => {
    const page = await open({ p: 'feed', u: 'cm', a: '7.435', r: '18.44', ff: '10:12:1', fd: '0.4', fv: 'all' });
    const rows = await tableRows(page, 'feed');
    const csv = await downloadCsv(page, 'feed');
    assert.equal(csv.lines[0], ['frequency_ghz', ...names].join(','));
    const frequencies = range(10, 12, 1);
    assert.equal(rows.length, frequencies.length);
    assert.equal(csv.lines.length - 1, frequencies.length);
    frequencies.forEach((f, i) => {
      const want = expected('feed', 7.435, 18.44, f, 'cm', 0.4).fields;
      assert.deepEqual(rows[i], [Number(f).toFixed(3), ...want.map((x, j) => round(x, decimals[j]))], `row ${i}`);
      const fields = csv.lines[i + 1].split(',');
      closeTo(fields[0], f, 'frequency');
      want.forEach((x, j) => closeTo(fields[j + 1], x, `${names[j]} at ${f} GHz`));
    });
  });

  test('without a focal ratio: no reflector columns, and the chart says why', async () => {
    const page = await open({ p: 'feed', u: 'in', a: '2.927', r: '7.259', ff: '9:11:1', fd: '', fv: 'all' });
    const head = await tableHead(page, 'feed');
    assert.equal(head.length, 8);
    assert.ok(!head.some((h) => h.includes('taper')));
    assert.equal(head[3], 'Waist radius (in)');
    const why = await page.$eval('#feed [data-chart="reflector"] .why', (p) => (p.hidden ? '' : p.textContent));
    assert.match(why, /give its focal ratio f\/D/);
  });

  test('sizing from an edge taper equals the native model and fills the horn', async () => {
    const page = await open({ p: 'feed', u: 'cm', et: '-11', sfd: '0.8', sf: '12', ss: '0.2' });
    const want = expected('size', -11, 0.8, 12, 0.2, 'cm').fields;
    const text = await page.$eval('#feed .sized', (p) => p.textContent);
    if (want[0] === 'none') {
      assert.match(text, /No horn reaches that taper/);
      assert.match(await page.$eval('#size-taper-msg', (m) => m.textContent), /^must be a taper that a horn reaches/);
      return;
    }
    assert.match(text, new RegExp(`^Aperture radius ${round(want[0], 4)} cm, slant radius ${round(want[1], 4)} cm; `
      + `gain ${round(want[3], 2)} dBi, edge taper ${round(want[10], 2)} dB`));
    await page.click('#feed .use-sized');
    await settle(page);
    assert.equal(await page.$eval('#machined-a', (i) => i.value), await page.$eval('#feed-a', (i) => i.value));
    closeTo(String(Number(await page.$eval('#feed-a', (i) => i.value))), Number(Number(want[0]).toPrecision(6)), 'a');
    closeTo(String(Number(await page.$eval('#feed-r', (i) => i.value))), Number(Number(want[1]).toPrecision(6)), 'R');
  });

  test('a horn sized that is no cone has its lengths and no figures; one a profile leaves an open waveguide says so',
    async () => {
      const page = await open({ p: 'feed', u: 'cm', et: '-12', sfd: '0.4', sf: '11.68', ss: '0.3' });
      const text = await page.$eval('#feed .sized', (p) => p.textContent);
      assert.match(text, /^Aperture radius 1\.400\d cm, slant radius 1\.273\d cm; no figures \(.*no such cone/);
      await type(page, '#size-s', '0.1');
      assert.match(await page.$eval('#feed .sized', (p) => p.textContent),
        /; gain .* \(.*the horn sized, profiled by the default rules for 11\.68 GHz, is in effect an open waveguide/);
    });
});

describe('inputs', () => {
  // Each bad text beside its field, as the command line words it.
  const cases = [
    ['horn', '#horn-a', '-2', 'must be a positive number, got "-2"'],
    ['horn', '#horn-r', '', 'must be a positive number, got ""'],
    ['design', '#design-f', '10 GHz', 'must be a positive number, got "10 GHz"'],
    ['design', '#design-g', 'abc', 'must be a number, got "abc"'],
    ['design', '#design-s', '-1', 'must be a number of 0 or more, got "-1"'],
    ['design', '#design-f', '1e39', 'must be a positive number in single precision, got "1e39"'],
    ['design', '#design-g', ' 20', 'must be a number, got " 20"'],
    ['design', '#design-s', '0:1:0', 'must have a step other than 0, got "0:1:0"'],
    ['design', '#design-s', '0:1', 'must be a number or START:STOP:STEP, got "0:1"'],
    ['design', '#design-s', '-1:1:0.5', 'must not go below 0, got "-1:1:0.5"'],
    ['design', '#design-s', '0:1:1e-8', 'must give at most 10000000 rows, got "0:1:1e-8"'],
    ['horn', '#horn-f', '12:8:1', 'must have a step that goes from start to stop, got "12:8:1"'],
    ['pattern', '#pattern-f', '0', 'must be a positive number, got "0"'],
    ['pattern', '#pattern-f', '-13.7', 'must be a positive number, got "-13.7"'],
    ['pattern', '#pattern-r', '', 'must be a positive number, got ""'],
    ['pattern', '#pattern-f', '8:12:1',
      'must be one frequency (a pattern is at one frequency; the Horn and Feed panels take a sweep), got "8:12:1"'],
    ['design', '#design-f', '1O', 'must be a positive number, got "1O"'],
    ['pattern', '#pattern-theta', '0:200:1', 'must stay within 0 to 180 degrees, got "0:200:1"'],
    ['pattern', '#pattern-theta', '181', 'must be an angle from 0 to 180 degrees, got "181"'],
    ['pattern', '#pattern-levels', '3, x', 'must be a positive number, got "x"'],
    ['feed', '#feed-fd', '0', 'must be a positive number, got "0"'],
    ['feed', '#feed-f', '10:14:0', 'must have a step other than 0, got "10:14:0"'],
    ['feed', '#feed-f', '-1:14:1', 'must not go below 0, got "-1:14:1"'],
  ];
  for (const [panel, selector, text, message] of cases) {
    test(`${selector} "${text}": its message and no stale result`, async () => {
      const page = await open({ p: panel });
      const before = await page.$eval(selector, (i) => i.value);
      // What a person sees: a chart whose box takes room on the screen, and the
      // captions shown.
      const hasResult = async () => page.$eval(`#${panel}`, (section) => ({
        rows: section.querySelectorAll('table.rows tbody tr, table.figures tr').length,
        csv: !section.querySelector('button.csv').disabled,
        charts: [...section.querySelectorAll('figure.chart')].map((f) => {
          const box = f.querySelector('.plot').getBoundingClientRect();
          return box.width > 0 && box.height > 0;
        }),
        captions: [...section.querySelectorAll('figure.chart figcaption')].map((c) => c.textContent),
      }));
      const good = await hasResult();
      assert.ok(good.rows > 0 && good.csv && good.charts.every(Boolean), 'results before');
      assert.ok(good.captions.every((c) => c !== ''), 'captions before');
      await type(page, selector, text);
      const messageId = await page.$eval(selector, (i) => i.getAttribute('aria-describedby'));
      assert.equal(await page.$eval(`#${messageId}`, (m) => m.textContent), message);
      assert.equal(await page.$eval(selector, (i) => i.getAttribute('aria-invalid')), 'true');
      const bad = await hasResult();
      assert.deepEqual(bad, {
        rows: 0, csv: false, charts: good.charts.map(() => false), captions: good.captions.map(() => ''),
      });
      const whys = await page.$$eval(`#${panel} figure.chart .why`, (ps) => ps.map((p) => (p.hidden ? '' : p.textContent)));
      assert.ok(whys.every((w) => w.startsWith('No result: correct the input')), whys.join(' | '));
      await type(page, selector, before);
      assert.deepEqual(await hasResult(), good, 'results back after the correction');
    });
  }

  test('a taper no horn gives at that S or that f/D', async () => {
    const page = await open({ p: 'feed', et: '-80', sfd: '0.4', sf: '12', ss: '0.5' });
    assert.equal(expected('size', -80, 0.4, 12, 0.5, 'cm').fields[0], 'none', 'no horn for -80 dB at S = 0.5');
    assert.equal(await page.$eval('#size-taper-msg', (m) => m.textContent),
      'lies beyond the first null of the pattern at S 0.5: no horn reaches it, got "-80"');
    assert.equal(await page.$eval('#feed .use-sized', (b) => b.disabled), true);
    // At f/D 0.4 the rim is 64.01° off axis: (1 + cos θ0)/2 twice is -5.73 dB.
    await type(page, '#size-taper', '-3');
    assert.equal(await page.$eval('#size-taper-msg', (m) => m.textContent),
      'must be below -5.73 dB at f/D 0.4 (the spreading to the rim alone), got "-3"');
  });

  test('lengths no horn has, and a horn sized beyond the limits of a horn given', async () => {
    const page = await open({ p: 'horn', u: 'cm', a: '2e4' });
    assert.equal(await page.$eval('#horn-a-msg', (m) => m.textContent),
      'must be at most 100 m (10000 cm): no horn is longer, got "2e4"');
    const feed = await open({ p: 'feed', u: 'cm', et: '-11', sfd: '0.4', sf: '1e300', ss: '0.2' });
    assert.equal(await feed.$eval('#size-f-msg', (m) => m.textContent),
      'must be at most 1.464e+05 GHz at that edge taper, f/D and S: above it the horn sized is smaller than 1 µm '
      + '(0.0001 cm), got "1e300"');
    assert.match(await feed.$eval('#feed .sized', (p) => p.textContent), /^No horn: correct the input/);
  });

  test('an aperture too large for the pattern', async () => {
    const page = await open({ p: 'pattern', u: 'cm', a: '500', pf: '10' });
    assert.match(await page.$eval('#pattern-a-msg', (m) => m.textContent),
      /^must be at most 159\.2 wavelengths \(477\.13\d cm at 10 GHz\) for the pattern, got "500"$/);
    assert.equal(await page.$$eval('#pattern table.figures tr', (rows) => rows.length), 0);
  });
});

// The command line of the same build, when it has one: the page's csv and
// warnings against its json for the same inputs, and its messages for bad ones.
const program = process.env.WELKAP_CLI;
const noProgram = program ? false : 'this build has no command line';

function cli(args) {
  try {
    return { json: JSON.parse(execFileSync(program, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] })) };
  } catch (error) {
    if (error.status === undefined || error.status === 0) throw error;
    return { status: error.status, stderr: error.stderr };
  }
}

// The page's csv fields against the json row's: 7 significant digits of the same
// float for the single-precision figures, 1e-9 relative for the others.
function sameRows(csv, json, exact) {
  const names = csv.lines[0].split(',');
  assert.deepEqual(names, Object.keys(json.rows[0]));
  assert.equal(csv.lines.length - 1, json.rows.length);
  json.rows.forEach((row, i) => {
    const fields = csv.lines[i + 1].split(',');
    names.forEach((name, j) => {
      const want = row[name];
      if (want === null) assert.equal(fields[j], '', `${name} row ${i}: empty`);
      else if (exact) assert.equal(Number(fields[j]), want, `${name} row ${i}`);
      else closeTo(fields[j], want, `${name} row ${i}`);
    });
  });
}

describe('against the command line', { skip: noProgram }, () => {
  const cases = [
    { panel: 'design', csv: 'design', exact: true, query: { u: 'in', f: '10', g: '20', s: '0:1.2:0.1' },
      args: ['design', '--frequency', '10', '--gain', '20', '--s', '0:1.2:0.1', '--units', 'in'] },
    { panel: 'horn', csv: 'horn', exact: true, query: { u: 'cm', a: '7.435', r: '18.44', hf: '0:12:0.5' },
      args: ['gain', '--aperture', '7.435', '--slant', '18.44', '--frequency', '0:12:0.5', '--units', 'cm'] },
    { panel: 'horn', csv: 'horn', exact: true, query: { u: 'mm', a: '8', r: '30', hf: '8:12:1' },
      args: ['gain', '--aperture', '8', '--slant', '30', '--frequency', '8:12:1', '--units', 'mm'] },
    { panel: 'pattern', csv: 'pattern', query: { u: 'cm', a: '7.435', r: '18.44', pf: '10', t: '0:90:0.5', l: '3, 10, 30' },
      args: ['pattern', '--aperture', '7.435', '--slant', '18.44', '--frequency', '10', '--theta', '0:90:0.5',
        '--level', '3', '--level', '10', '--level', '30', '--units', 'cm'] },
    { panel: 'pattern', csv: 'pattern', query: { u: 'in', a: '1.5', r: '40', pf: '20', t: '180:0:-1', l: '3' },
      args: ['pattern', '--aperture', '1.5', '--slant', '40', '--frequency', '20', '--theta', '180:0:-1', '--level', '3', '--units', 'in'] },
    { panel: 'feed', csv: 'feed', query: { u: 'mm', a: '74.35', r: '184.4', ff: '0:12:3', fd: '0.4' },
      args: ['feed', '--aperture', '74.35', '--slant', '184.4', '--frequency', '0:12:3', '--f-over-d', '0.4', '--units', 'mm'] },
  ];
  for (const c of cases) {
    test(`${c.args.join(' ')}`, async () => {
      const { json } = cli([...c.args, '--format', 'json']);
      const page = await open({ p: c.panel, ...c.query });
      sameRows(await downloadCsv(page, c.csv), json, c.exact);
      assert.deepEqual(new Set(await warnings(page, c.panel)), new Set(json.warnings));
      if (c.panel === 'pattern') {
        const shownFigures = await figures(page);
        for (const [level, width] of Object.entries(json.beamwidth_deg)) {
          const text = shownFigures[`${level} dB beamwidth, exact (°)`];
          if (width === null) assert.match(text, /stays above/);
          else assert.equal(text, width.toFixed(2));
        }
        assert.equal(shownFigures['Gain (dBi)'], json.gain_dbi.toFixed(2));
      }
    });
  }

  // Bad values beside the field, as the command line says them after the option.
  const errors = [
    ['design', '#design-f', '10 GHz', ['design', '--gain', '20', '--s', '0.5'], '--frequency'],
    ['design', '#design-g', 'abc', ['design', '--frequency', '10', '--s', '0.5'], '--gain'],
    ['design', '#design-g', '1e39', ['design', '--frequency', '10', '--s', '0.5'], '--gain'],
    ['design', '#design-s', '0:1:1e-8', ['design', '--frequency', '10', '--gain', '20'], '--s'],
    ['design', '#design-s', '1:0:0.1', ['design', '--frequency', '10', '--gain', '20'], '--s'],
    ['design', '#design-s', '0:1', ['design', '--frequency', '10', '--gain', '20'], '--s'],
    ['horn', '#horn-a', '-2', ['gain', '--slant', '10', '--frequency', '10'], '--aperture'],
    ['horn', '#horn-f', '-1:10:1', ['gain', '--aperture', '3', '--slant', '10'], '--frequency'],
    ['horn', '#horn-f', '0', ['gain', '--aperture', '3', '--slant', '10'], '--frequency'],
    ['pattern', '#pattern-theta', '0:200:1', ['pattern', '--aperture', '3', '--slant', '10', '--frequency', '10'], '--theta'],
    ['pattern', '#pattern-a', '500', ['pattern', '--slant', '10', '--frequency', '10', '--units', 'cm'], '--aperture'],
    ['feed', '#feed-fd', '0', ['feed', '--aperture', '3', '--slant', '10', '--frequency', '10'], '--f-over-d'],
    ['feed', '#size-taper', '-80', ['feed', '--f-over-d', '0.4', '--frequency', '12', '--s', '0.1'], '--edge-taper'],
    ['feed', '#size-taper', '-3', ['feed', '--f-over-d', '0.4', '--frequency', '12', '--s', '0.1'], '--edge-taper'],
    ['feed', '#size-fd', '1000', ['feed', '--edge-taper', '-11', '--frequency', '12', '--s', '0.1'], '--f-over-d'],
    ['feed', '#size-s', '1e-300', ['feed', '--edge-taper', '-11', '--f-over-d', '0.4', '--frequency', '12'], '--s'],
    ['horn', '#horn-a', '2e4', ['gain', '--slant', '10', '--frequency', '10'], '--aperture'],
    ['pattern', '#pattern-r', '1e-9', ['pattern', '--aperture', '3', '--frequency', '10'], '--slant'],
  ];
  for (const [panel, selector, text, args, option] of errors) {
    test(`${option} ${JSON.stringify(text)}: the command line's message`, async () => {
      const result = cli([...args, option, text]);
      assert.equal(result.status, 2);
      const prefix = `welkap ${args[0]}: ${option} `;
      const line = result.stderr.split('\n')[0];
      assert.ok(line.startsWith(prefix), line);
      const page = await open({ p: panel, u: 'cm' });
      await type(page, selector, text);
      const messageId = await page.$eval(selector, (i) => i.getAttribute('aria-describedby'));
      assert.equal(await page.$eval(`#${messageId}`, (m) => m.textContent), line.slice(prefix.length));
    });
  }
});

describe('state, files, charts, keyboard', () => {
  test('the URL reproduces the design', async () => {
    const page = await open({ p: 'design' });
    await type(page, '#design-f', '11.5');
    await type(page, '#design-g', '21');
    await type(page, '#design-s', '0.2:0.8:0.2');
    await page.select('#units', 'mm');
    await page.click('#tab-horn');
    await type(page, '#horn-f', '9:10:0.5');
    await settle(page);
    const url = page.url();
    const state = async (p) => p.evaluate(() => ({
      unit: document.getElementById('units').value,
      tab: document.querySelector('[aria-selected="true"]').id,
      inputs: [...document.querySelectorAll('main input')].map((i) => [i.id, i.value]),
      horn: [...document.querySelectorAll('#horn table.rows tbody tr')].map((r) => r.textContent),
    }));
    const first = await state(page);
    assert.equal(first.unit, 'mm');
    assert.equal(first.tab, 'tab-horn');
    // The horn's lengths followed the unit: the README horn in mm.
    assert.equal(await page.$eval('#horn-a', (i) => i.value), '74.35');
    const { page: again } = await openPage(chromium.browser, url, LAPTOP);
    opened.push({ page: again, errors: [], offHost: [] });
    await settle(again);
    assert.deepEqual(await state(again), first);
    await again.click('#tab-design');
    await settle(again);
    assert.deepEqual((await tableRows(again, 'design')).map((r) => r[0]), ['0.2000', '0.4000', '0.6000', '0.8000']);
  });

  test('csv downloads carry the command line\'s column names', async () => {
    const page = await open({ p: 'design', u: 'in', f: '10', g: '20', s: '0.1:1:0.1' });
    const design = await downloadCsv(page, 'design');
    assert.equal(design.name, 'design.csv');
    assert.equal(design.lines[0], 's,aperture_radius_in,slant_radius_in');
    const rows = await tableRows(page, 'design');
    assert.equal(design.lines.length - 1, rows.length);
    design.lines.slice(1).forEach((line, i) => {
      const [s, a, sl] = line.split(',').map(Number);
      assert.deepEqual([s.toFixed(4), a.toFixed(3), sl.toFixed(3)], rows[i], `csv row ${i} against the table`);
    });
    await page.click('#tab-horn');
    await settle(page);
    const gain = await downloadCsv(page, 'horn');
    assert.equal(gain.name, 'gain.csv');
    assert.equal(gain.lines[0], 'frequency_ghz,gain_db,beamwidth_3db_deg,beamwidth_10db_deg');
    assert.equal(gain.lines.length - 1, (await tableRows(page, 'horn')).length);
  });

  test('every chart is drawn: its curve is on the canvas', async () => {
    for (const panel of ['design', 'horn', 'pattern', 'feed']) {
      const page = await open({ p: panel });
      const counts = await page.$$eval(`#${panel} figure.chart canvas`, (canvases) => canvases.map((canvas) => {
        const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
        let curve = 0;
        for (let i = 0; i < data.length; i += 4) {
          // The first series' blue, #1f5fa8, antialiased.
          if (data[i + 3] > 128 && data[i + 2] > 120 && data[i] < 90 && data[i + 2] - data[i] > 60) curve++;
        }
        return curve;
      }));
      assert.equal(counts.length, panel === 'pattern' || panel === 'feed' ? 2 : 1, `${panel}: charts`);
      counts.forEach((n, i) => assert.ok(n > 200, `${panel} chart ${i}: ${n} curve pixels`));
    }
  });

  test('the keyboard alone moves between panels and edits', async () => {
    const page = await open({ p: 'design' });
    const focused = () => page.evaluate(() => document.activeElement.id);
    await page.focus('#tab-design');
    await page.keyboard.press('ArrowRight');
    await settle(page);
    assert.equal(await focused(), 'tab-horn');
    assert.equal(await page.$eval('#horn', (s) => s.hidden), false);
    await page.keyboard.press('End');
    assert.equal(await focused(), 'tab-machined');
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(), 'tab-design');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'horn-a');
    await page.keyboard.press('End');
    await page.keyboard.type('5');
    await settle(page);
    assert.match(page.url(), /[?&]a=7\.4355(&|$)/);
    assert.equal((await tableRows(page, 'horn'))[0][1], expected('gain', 7.4355, 18.44, 8, 'cm').fields[0]);
  });

  test('screenshots on a laptop and a phone; nothing wider than the screen', async () => {
    for (const [viewport, tag] of [[LAPTOP, 'laptop'], [PHONE, 'phone']]) {
      for (const panel of ['design', 'horn', 'pattern', 'feed']) {
        const page = await open({ p: panel }, viewport);
        await page.screenshot({ path: path.join(screenshots, `${panel}-${tag}.png`) });
        const width = await page.evaluate(() => document.documentElement.scrollWidth);
        assert.ok(width <= viewport.width, `${panel} on a ${tag}: ${width}px wide`);
      }
    }
  });
});

// The width of a text in a canvas font, in CSS pixels.
const textWidth = (page, text, font) => page.evaluate((t, f) => {
  const ctx = document.createElement('canvas').getContext('2d');
  ctx.font = f;
  return ctx.measureText(t).width;
}, text, font);

describe('what a person sees', () => {
  test('the Feed table shows the feed designer\'s figures without scrolling sideways', async () => {
    const wanted = ['Phase centre −10 dB (cm)', 'Edge taper (dB)', 'Spillover eff.', 'Taper eff.', 'Illumination eff.'];
    for (const [viewport, tag] of [[{ width: 1366, height: 800 }, 'laptop'], [PHONE, 'phone']]) {
      const page = await open({ p: 'feed' }, viewport);
      const head = await tableHead(page, 'feed');
      for (const name of wanted) assert.ok(head.includes(name), `${tag}: ${name} in ${head.join(' | ')}`);
      const box = await page.$eval('#feed .table-box', (b) => ({ scroll: b.scrollWidth, client: b.clientWidth }));
      assert.ok(box.scroll <= box.client, `${tag}: the table scrolls sideways (${box.scroll} > ${box.client})`);
      await page.screenshot({ path: path.join(screenshots, `feed-table-${tag}.png`), fullPage: true });
      // The other groups of columns, chosen.
      await page.select('#feed-view', 'gaussian');
      await settle(page);
      assert.deepEqual(await tableHead(page, 'feed'),
        ['Frequency (GHz)', 'Waist radius (cm)', 'Waist offset (cm)', 'Gaussian coupling']);
      assert.match(page.url(), /[?&]fv=gaussian(&|$)/);
    }
    // One frequency: a row per quantity, every figure.
    const page = await open({ p: 'feed', ff: '12', fd: '0.4' }, PHONE);
    const rows = await tableRows(page, 'feed');
    assert.deepEqual(rows.map((r) => r[0]).slice(0, 3), ['Frequency (GHz)', 'S', 'Gain (dBi)']);
    assert.equal(rows.length, 13);
    assert.equal(await page.$eval('#feed .table-view', (v) => v.getBoundingClientRect().height), 0);
    const box = await page.$eval('#feed .table-box', (b) => ({ scroll: b.scrollWidth, client: b.clientWidth }));
    assert.ok(box.scroll <= box.client, 'one frequency fits');
  });

  test('which beamwidths are which, and gain in dBi, beside the numbers', async () => {
    const page = await open({ p: 'horn', u: 'in', a: '2.927', r: '7.259', hf: '10' });
    assert.deepEqual(await tableHead(page, 'horn'),
      ['Frequency (GHz)', 'Gain (dBi)', '3 dB beamwidth, tables (°)', '10 dB beamwidth, tables (°)']);
    assert.deepEqual((await tableRows(page, 'horn'))[0], ['10.000', '20.00', '16.7', '33.1']);
    assert.match(await page.$eval('#horn-beamwidths', (p) => p.textContent), /Pattern panel integrates the exact pattern/);
    await page.click('#tab-pattern');
    await settle(page);
    const shownFigures = await figures(page);
    assert.equal(shownFigures['3 dB beamwidth, exact (°)'], '17.08');
    assert.match(await page.$eval('#pattern-beamwidths', (p) => p.textContent), /Horn\s+panel's come from the dialogue's beamwidth tables/);
  });

  test('a design row goes to Horn, Pattern and Feed', async () => {
    const page = await open({ p: 'design', u: 'in', f: '10', g: '20', s: '0.25:1:0.25' });
    const buttons = await page.$$('#design table.rows button.use-row');
    assert.equal(buttons.length, 4);
    await buttons[1].click();
    await settle(page);
    assert.equal(await page.$eval('#horn', (s) => s.hidden), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-horn');
    assert.equal(Number(await page.$eval('#horn-a', (i) => i.value)).toFixed(3), '2.927');
    assert.equal(Number(await page.$eval('#pattern-r', (i) => i.value)).toFixed(3), '7.259');
    assert.equal(Number(await page.$eval('#machined-a', (i) => i.value)).toFixed(3), '2.927');
    assert.equal(Number(await page.$eval('#machined-r', (i) => i.value)).toFixed(3), '7.259');
    await type(page, '#horn-f', '10');
    // The horn designed for 20 dB at 10 GHz gives back 20.00 dB there.
    assert.equal((await tableRows(page, 'horn'))[0][1], '20.00');
  });

  test('rows with a warning: marked in the tables, hollow in the charts, never the shortest', async () => {
    // 12 dB at 10 GHz: apertures under a wavelength up to S = 0.5, no such cone
    // from 0.5 to 0.9, the fit extrapolated beyond 1, no horn from 1.8.
    const page = await open({ p: 'design', u: 'cm', f: '10', g: '12', s: '0.1:2:0.1' });
    const flags = await page.$$eval('#design table.rows tbody tr', (rows) => rows.map((r) => ({
      flagged: r.classList.contains('flagged'), mark: r.querySelector('.flag')?.getAttribute('aria-label') ?? '',
      use: Boolean(r.querySelector('button.use-row')),
    })));
    assert.equal(flags.length, 20);
    assert.deepEqual(flags.map((f) => f.flagged), flags.map((_, i) => i !== 9), 'only S = 1 is clean');
    assert.match(flags[4].mark, /no such cone/);
    assert.match(flags[19].mark, /no horn/);
    assert.deepEqual(flags.slice(17).map((f) => f.use), [false, false, false], 'no horn to send');
    const drawn = await page.$eval('#design figure.chart', (f) => ({
      points: f.lineChart.markers.points.map((p) => [p.x, p.label]),
      hollow: f.lineChart.markers.hollow.length,
      note: f.querySelector('.note').textContent,
    }));
    assert.deepEqual(drawn.points, [[1, 'shortest slant radius 6.440 cm at S = 1.0000']]);
    assert.equal(drawn.hollow, 2 * 16, 'two lengths of each flagged row with a horn');
    assert.match(drawn.note, /^Hollow circles: rows with a warning \(.*no such cone/);
    // Above S = 1 the beamwidths are empty; the gain stays, hollow.
    await page.click('#tab-horn');
    await type(page, '#horn-a', '15');
    await type(page, '#horn-r', '30');
    await type(page, '#horn-f', '4:14:0.5');
    const rows = await tableRows(page, 'horn');
    const beyond = rows.filter((r) => r[2] === '–');
    assert.equal(beyond.length, 13);
    assert.ok(beyond.every((r) => r[3] === '–' && /^\d+\.\d\d$/.test(r[1])));
    assert.ok((await warnings(page, 'horn')).includes(
      'no beamwidth above S = 1, where the beamwidth tables end: pattern gives the exact beamwidths'));
    assert.equal(await page.$eval('#horn figure.chart', (f) => f.lineChart.markers.hollow.length), 13);
    await page.screenshot({ path: path.join(screenshots, 'flagged-horn.png') });
  });

  test('axis titles fit their charts and range fields show their text, on a phone', async () => {
    for (const panel of ['design', 'horn', 'pattern', 'feed']) {
      const page = await open({ p: panel }, PHONE);
      const axes = await page.$$eval(`#${panel} figure.chart`, (figs) => figs.filter((f) => f.lineChart?.plot)
        .map((f) => {
          const u = f.lineChart.plot;
          const top = u.bbox.top / devicePixelRatio;
          const height = u.bbox.height / devicePixelRatio;
          return { labels: u.axes.slice(1).map((a) => a.label), centre: top + height / 2, canvas: u.height };
        }));
      for (const axis of axes) {
        for (const label of axis.labels) {
          const width = await textWidth(page, label, 'bold 12px system-ui, sans-serif');
          assert.ok(axis.centre - width / 2 >= 0 && axis.centre + width / 2 <= axis.canvas,
            `${panel}: "${label}" is ${width.toFixed(0)} px in a chart of ${axis.canvas} px`);
        }
      }
    }
    const page = await open({ p: 'design' }, PHONE);
    await type(page, '#design-s', '0.125:1.5:0.125');
    const field = await page.$eval('#design-s', (i) => ({ scroll: i.scrollWidth, client: i.clientWidth }));
    assert.ok(field.scroll <= field.client, `the range is cut: ${field.scroll} > ${field.client}`);
    const label = await page.$eval('#pattern figure.chart', (f) => f.lineChart?.plot?.axes[1].label ?? '');
    assert.ok(label === '' || /boresight/.test(label));
  });

  test('the pattern\'s power axis says it is relative to boresight', async () => {
    const page = await open({ p: 'pattern' });
    const label = await page.$eval('#pattern [data-chart="cut"]', (f) => f.lineChart.plot.axes[1].label);
    assert.equal(label, 'dB re boresight');
  });
});


// The machined horn as a person sees it: charts whose axes can be read, drawing
// text of a readable size, and captions that agree with the status line.
const WORKED_HORN = { p: 'machined', u: 'in', a: '2.927', r: '7.259', band: '8.2:12.2', modes: '40', np: '51' };
// A feed for f/D 0.4: one period, its drawing taller than long.
const SMALL_HORN = { p: 'machined', u: 'mm', a: '13.386', r: '34.905', band: '10.7:12.75', modes: '40', np: '21' };
const LAPTOP_800 = { width: 1366, height: 800 };

// The labelled ticks of each y axis of the line charts shown: [[chart, scale, labels]].
const yTicks = (page) => page.$$eval('section:not([hidden]) figure.chart', (figures) => figures
  .filter((f) => f.lineChart?.plot && !f.querySelector('.plot').hidden)
  .flatMap((f) => f.lineChart.plot.axes.slice(1).map((axis) => [f.dataset.chart, axis.scale,
    (axis._values ?? []).filter((v) => v !== '' && v !== null)])));

describe('the machined horn as a person sees it', () => {
  test('every y axis of every chart has at least four labelled ticks, on a laptop and a phone', async () => {
    for (const [viewport, tag] of [[LAPTOP_800, 'laptop'], [PHONE, 'phone']]) {
      for (const query of [WORKED_HORN, SMALL_HORN, { p: 'design' }, { p: 'horn' }, { p: 'pattern' }, { p: 'feed' }]) {
        const page = await open(query, viewport);
        if (query.p === 'machined') {
          await page.waitForSelector('#machined[data-analysis="complete"], #machined[data-analysis="resonances"]',
            { timeout: 120_000 });
          await settle(page);
        }
        const axes = await yTicks(page);
        assert.ok(axes.length >= (query.p === 'machined' ? 4 : 1), `${tag} ${query.p}: ${axes.length} axes`);
        for (const [chart, scale, labels] of axes) {
          assert.ok(labels.length >= 4, `${tag}, ${query.a ?? query.p} ${chart} ${scale}: ticks ${labels.join(' ')}`);
        }
        if (query === WORKED_HORN) {
          await page.screenshot({ path: path.join(screenshots, `machined-charts-${tag}.png`), fullPage: true });
        }
      }
    }
  });

  test('the drawing\'s text is at least 11 px, inside the drawing and clear of other text, at any size', async () => {
    for (const [viewport, tag] of [[LAPTOP_800, 'laptop'], [PHONE, 'phone'], [{ width: 800, height: 600 }, 'small window']]) {
      for (const query of [WORKED_HORN, SMALL_HORN]) {
        const page = await open(query, viewport);
        await page.waitForSelector('#machined .svg-box svg text');
        await settle(page);
        const seen = await page.$eval('#machined .svg-box svg', (svg) => {
          const box = svg.getBoundingClientRect();
          const scale = svg.getScreenCTM().a;
          return {
            box: { left: box.left, right: box.right, top: box.top, bottom: box.bottom },
            texts: [...svg.querySelectorAll('text')].map((t) => {
              const r = t.getBoundingClientRect();
              return { text: t.textContent, px: parseFloat(getComputedStyle(t).fontSize) * scale,
                left: r.left, right: r.right, top: r.top, bottom: r.bottom };
            }),
          };
        });
        const where = `${tag}, ${query.u} horn`;
        assert.ok(seen.texts.length >= 4, `${where}: ${seen.texts.length} texts`);
        for (const t of seen.texts) {
          assert.ok(t.px >= 11, `${where}: "${t.text}" is ${t.px.toFixed(1)} px`);
          assert.ok(t.left >= seen.box.left - 1 && t.right <= seen.box.right + 1 && t.top >= seen.box.top - 1
            && t.bottom <= seen.box.bottom + 1, `${where}: "${t.text}" leaves the drawing`);
        }
        seen.texts.forEach((a, i) => seen.texts.slice(i + 1).forEach((b) => {
          const apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
          assert.ok(apart, `${where}: "${a.text}" and "${b.text}" overlap`);
        }));
        await (await page.$('#machined figure.drawing'))
          .screenshot({ path: path.join(screenshots, `drawing-${query.u}-${tag.replace(' ', '-')}.png`) });
      }
    }
  });

  test('while a new analysis has no rows, its charts and table say they show the previous inputs', async () => {
    const page = await open({ ...WORKED_HORN, np: '21' });
    await page.waitForSelector('#machined[data-analysis="complete"], #machined[data-analysis="resonances"]',
      { timeout: 120_000 });
    // Workers as slow as a busy phone's: every message of a run arrives late.
    await page.$eval('#machined', (section) => {
      const runner = section.analysisRunner;
      const start = runner.start.bind(runner);
      runner.start = (run, listener) => start(run, (event) => setTimeout(() => listener(event), 1500));
    });
    // A new input in one step (typing character by character passes through
    // inputs with no result, which clear the charts).
    await page.$eval('#machined-delta', (i) => { i.value = '0.75'; i.dispatchEvent(new Event('input', { bubbles: true })); });
    await settle(page);
    const seen = () => page.$eval('#machined', (section) => ({
      status: section.querySelector('.status span').textContent,
      figures: [...section.querySelectorAll('figure.chart')].map((f) => ({
        caption: f.querySelector('figcaption').textContent, previous: f.classList.contains('previous') })),
      table: section.querySelector('table.analysis caption')?.textContent ?? '',
    }));
    const waiting = await seen();
    assert.match(waiting.status, /N = 40: 0 of 21 frequencies/);
    for (const figure of waiting.figures) {
      assert.ok(figure.previous, figure.caption);
      assert.match(figure.caption, /: the previous inputs, until the new analysis draws$/);
      assert.doesNotMatch(figure.caption, /of 21|N = /);
    }
    assert.equal(waiting.table, 'The previous inputs\' rows, until the new analysis\'s arrive.');
    await page.waitForSelector('#machined[data-analysis="complete"], #machined[data-analysis="resonances"]',
      { timeout: 120_000 });
    await settle(page);
    const drawn = await seen();
    for (const figure of drawn.figures) {
      assert.ok(!figure.previous, figure.caption);
      assert.match(figure.caption, /\(N = 40\)$/);
    }
    assert.match(drawn.table, /^Mode matching with N = 40 modes/);
  });
});

// The machined horn: the profile, drawing and files against the command line's,
// the analysis against welkap analyse at the same mode count, bad input, the
// workers' cancel, a slot's row, and the phone.
const settled = '#machined[data-analysis="complete"], #machined[data-analysis="resonances"]';

// Waits for the last pass (or the resonance search) of the panel's analysis.
async function analysed(page, state = 'complete') {
  await page.waitForSelector(state === 'complete' ? settled : '#machined[data-analysis="resonances"]',
    { timeout: 300_000 });
  await settle(page);
}

// Downloads what a button gives, as text, into a fresh folder.
async function download(page, selector) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'welkap-file-'));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
  await page.click(selector);
  const deadline = Date.now() + 10_000;
  let files = [];
  while (Date.now() < deadline) {
    files = fs.readdirSync(dir).filter((f) => !f.endsWith('.crdownload'));
    if (files.length === 1) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.equal(files.length, 1, `${selector}: one file downloaded`);
  const text = fs.readFileSync(path.join(dir, files[0]), 'utf8');
  fs.rmSync(dir, { recursive: true, force: true });
  return { name: files[0], text };
}

// The page's number as shown against the command line's double: the same digits, or
// its value so near a rounding tie that the last digit may go either way.
function sameDigits(shownText, value, decimals, what) {
  if (shownText === fixedText(value, decimals)) return;
  const step = 10 ** -decimals;
  const tie = (Math.floor(value / step) + 0.5) * step;
  assert.ok(Math.abs(value - tie) < 1e-9 * Math.max(1, Math.abs(value)), `${what}: ${shownText} against ${value}`);
}
const fixedText = (x, d) => Number(x).toFixed(d);

// A csv of the page against the json rows of the command line, name for name and
// value for value to a millionth: WebAssembly against the native build with its
// fused multiply-adds, whose last digits differ most near a resonance.
function nearRows(text, json) {
  const lines = text.trimEnd().split('\n');
  const names = lines[0].split(',');
  assert.deepEqual(names, Object.keys(json.rows[0]));
  assert.equal(lines.length - 1, json.rows.length);
  json.rows.forEach((row, i) => {
    const fields = lines[i + 1].split(',');
    names.forEach((name, j) => {
      const want = row[name];
      if (want === null) assert.equal(fields[j], '', `${name} row ${i}: empty`);
      else assert.ok(Math.abs(Number(fields[j]) - want) <= 1e-6 * Math.max(1, Math.abs(want)), `${name} row ${i}: ${fields[j]} against ${want}`);
    });
  });
}


const MACHINED = [
  { name: 'the README horn in inches, 40 modes',
    query: { u: 'in', a: '2.927', r: '7.259', band: '8.2:12.2', modes: '40', np: '51' },
    args: ['--aperture', '2.927', '--slant', '7.259', '--band', '8.2:12.2', '--units', 'in'] },
  { name: 'a sine horn in mm with a converter of 4 and an input guide, 60 modes',
    query: { u: 'mm', a: '40', r: '120', band: '12:18', shape: 'sine', pow: '1.5', mix: '0.7', delta: '0.75', nmc: '4',
      sigma: '0.45', lin: '5', modes: '60', np: '51', cf: '16' },
    args: ['--aperture', '40', '--slant', '120', '--band', '12:18', '--units', 'mm', '--shape', 'sine', '--power', '1.5',
      '--mix', '0.7', '--slot-ratio', '0.75', '--converter-slots', '4', '--first-depth', '0.45', '--input-length', '5'] },
];

test('the analysis deals a sweep coarse to fine: every row once, each prefix across the band', () => {
  for (const n of [1, 2, 3, 5, 17, 51, 101, 1001]) {
    const order = coarseToFine(n);
    assert.deepEqual([...order].sort((a, b) => a - b), Array.from({ length: n }, (_, i) => i), `n = ${n}`);
    if (n < 3) continue;
    assert.deepEqual(order.slice(0, 2), [0, n - 1]);
    // After the first k rows no gap between rows analysed is wider than twice
    // the band over k − 1, so a partial curve spans the band.
    for (const k of [3, 5, 9, 17, 33].filter((k) => k <= n)) {
      const done = order.slice(0, k).sort((a, b) => a - b);
      const widest = Math.max(...done.slice(1).map((x, i) => x - done[i]));
      assert.ok(widest <= (2 * (n - 1)) / (k - 1) + 1, `n = ${n}, k = ${k}: a gap of ${widest}`);
    }
  }
});

describe('machined horn panel', { skip: noProgram }, () => {
  test('with a reflector f/D: edge taper and aperture efficiency of the full-wave pattern, the command line\'s',
    async () => {
      const page = await open({ ...SMALL_HORN, np: '5', mfd: '0.4' });
      await analysed(page);
      const [x, efficiency, taperE, taperH] = await page.$eval('#machined [data-chart="feed"]',
        (f) => f.lineChart.plot.data.map((a) => Array.from(a)));
      assert.equal(await page.$eval('#machined [data-chart="feed"]', (f) => f.hidden), false);
      const { json } = cli(['analyse', '--aperture', '13.386', '--slant', '34.905', '--band', '10.7:12.75', '--units',
        'mm', '--modes', '40', '--frequency', String(x[0]), '--f-over-d', '0.4',
        '--format', 'json']);
      const row = json.rows[0];
      closeTo(String(efficiency[0]), row.aperture_efficiency, 'aperture efficiency');
      closeTo(String(taperE[0]), row.edge_taper_e_db, 'E-plane edge taper');
      closeTo(String(taperH[0]), row.edge_taper_h_db, 'H-plane edge taper');
      assert.ok(x.every((f, i) => Number.isFinite(efficiency[i]) && Number.isFinite(taperE[i])), 'every row');
      // Without a focal ratio the chart is not shown.
      const plain = await open({ ...SMALL_HORN, np: '5' });
      await analysed(plain);
      assert.equal(await plain.$$eval('#machined [data-chart="feed"]:not([hidden])', (f) => f.length), 0);
    });

  for (const c of MACHINED) {
    test(`profile, drawing and files equal the command line's: ${c.name}`, async () => {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'welkap-profile-'));
      const files = { sections: path.join(dir, 'sections.csv'), dxf: path.join(dir, 'horn.dxf') };
      const table = execFileSync(program, ['profile', ...c.args, '--sections', files.sections, '--dxf', files.dxf],
        { encoding: 'utf8' });
      const csv = execFileSync(program, ['profile', ...c.args, '--format', 'csv'], { encoding: 'utf8' });
      const { json } = cli(['profile', ...c.args, '--format', 'json']);
      const page = await open({ p: 'machined', ...c.query });
      // The heading, line for line, and every row as the command line's table shows it.
      const lines = table.split('\n');
      const heading = lines.slice(0, lines.indexOf(''));
      assert.deepEqual(await page.$$eval('#machined .heading p', (ps) => ps.map((p) => p.textContent)), heading);
      const tableRows = lines.slice(lines.indexOf('') + 2).filter((l) => l.trim() !== '')
        .map((l) => l.trim().split(/\s+/));
      const shownRows = await page.$$eval('#machined table.rows:not(.analysis) tbody tr',
        (rows) => rows.map((r) => ({ cells: [...r.cells].map((td) => td.textContent), converter: r.classList.contains('converter') })));
      assert.equal(shownRows.length, json.rows.length);
      shownRows.forEach((row, i) => {
        assert.deepEqual(row.cells, tableRows[i].slice(0, 7), `period ${i + 1}`);
        assert.equal(row.converter, json.rows[i].role === 'converter', `period ${i + 1}: role`);
      });
      // The drawing: a slot mark per period, the converter's shaded.
      const slots = await page.$$eval('#machined .svg-box rect.slot', (rects) => rects.map((r) => r.getAttribute('class')));
      assert.equal(slots.length, json.rows.length);
      assert.equal(slots.filter((k) => k === 'slot converter').length, json.rows.filter((r) => r.role === 'converter').length);
      assert.equal(await page.$eval('#machined .svg-box svg text:last-of-type', (t) => t.textContent),
        `input radius ${Number(json.figures[`input_radius_${c.query.u}`].toPrecision(5))} ${c.query.u}`);
      // The files: the same bytes.
      assert.equal((await download(page, '#machined button[data-file="profile"]')).text, csv);
      assert.equal((await download(page, '#machined button[data-file="sections"]')).text, fs.readFileSync(files.sections, 'utf8'));
      const dxf = await download(page, '#machined button[data-file="dxf"]');
      assert.equal(dxf.name, 'horn.dxf');
      assert.equal(dxf.text, fs.readFileSync(files.dxf, 'utf8'), 'the page\'s DXF is the command line\'s, byte for byte');
      fs.rmSync(dir, { recursive: true, force: true });
      await page.screenshot({ path: path.join(screenshots, `machined-${c.query.u}.png`), fullPage: true });
    });

    test(`analysis equals welkap analyse at ${c.query.modes} modes: ${c.name}`, async () => {
      const page = await open({ p: 'machined', ...c.query });
      await analysed(page, 'resonances');
      const u = c.query.u;
      const [low, high] = c.query.band.split(':').map(Number);
      const step = String((high - low) / (Number(c.query.np) - 1));
      const { json } = cli(['analyse', ...c.args, '--modes', c.query.modes, '--frequency', `${low}:${high}:${step}`,
        '--format', 'json']);
      const csv = await download(page, '#machined button[data-file="analysis"]');
      nearRows(csv.text, json);
      // The table to the printed digits.
      const shown = await page.$$eval('#machined table.analysis tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
      assert.equal(shown.length, json.rows.length);
      json.rows.forEach((row, i) => {
        const f = row.frequency_ghz;
        assert.equal(shown[i][0], fixedText(f, 3));
        sameDigits(shown[i][1], row.return_loss_db, 2, `return loss at ${f} GHz`);
        sameDigits(shown[i][2], row.cross_polar_db, 2, `cross-polar at ${f} GHz`);
        sameDigits(shown[i][3], row.directivity_dbi, 2, `directivity at ${f} GHz`);
      });
      // No draft value left in the table once the last pass is in.
      assert.equal(await page.$$eval('#machined table.analysis tr.draft', (r) => r.length), 0);
      // The aperture model's gain beside the directivity: the Feed figures' gain.
      [0, 25, 50].forEach((i) => sameDigits(shown[i][4],
        Number(expected('feed', c.query.a, c.query.r, json.rows[i].frequency_ghz, u).fields[1]), 2, 'gain'));
      // The resonances the command line names, marked where it puts them, and
      // its warnings (the profile's, then the sweep's), word for word.
      const marks = await page.$eval('#machined [data-chart="match"]', (f) => f.lineChart.markers.verticals.map((v) => v.x));
      assert.deepEqual(marks.map((x) => x.toFixed(6)), json.resonances.map((r) => r.frequency_ghz.toFixed(6)));
      assert.deepEqual(await warnings(page, 'machined'), json.warnings);
      assert.match(await page.$eval('#machined [data-chart="match"] figcaption', (f) => f.textContent),
        new RegExp(`\\(N = ${c.query.modes}\\)$`));
      // The cuts at the cut frequency (the design frequency by default, as there).
      const { json: cuts } = cli(['analyse', ...c.args, '--modes', c.query.modes, '--theta', '0:90:0.5',
        ...(c.query.cf ? ['--frequency', c.query.cf] : []), '--format', 'json']);
      nearRows((await download(page, '#machined button[data-file="cuts"]')).text, cuts);
      assert.match(await page.$eval('#machined [data-chart="cuts"] figcaption', (f) => f.textContent),
        new RegExp(`^Cuts at ${cuts.frequency_ghz.toFixed(4)} GHz \\(N = ${c.query.modes}\\)$`));
    });
  }

  test('bad input: the command line\'s message beside the field, and nothing stale on the screen', async () => {
    const page = await open({ p: 'machined', u: 'in', a: '2.927', r: '7.259', band: '8.2:12.2', modes: '40' });
    await analysed(page);
    // What a person sees: boxes that take room, and the captions and status shown.
    const seen = () => page.$eval('#machined', (section) => {
      const visible = (el) => {
        if (!el) return false;
        const box = el.getBoundingClientRect();
        return box.width > 0 && box.height > 0 && getComputedStyle(el).visibility !== 'hidden';
      };
      return {
        drawing: visible(section.querySelector('.svg-box svg')),
        charts: [...section.querySelectorAll('figure.chart .plot')].map(visible),
        captions: [...section.querySelectorAll('figure figcaption')].map((c) => c.textContent !== ''),
        rows: section.querySelectorAll('table.rows tbody tr').length,
        heading: section.querySelector('.heading').textContent !== '',
        status: visible(section.querySelector('.status')),
        files: [...section.querySelectorAll('.downloads button')].map((b) => !b.disabled),
      };
    });
    const good = await seen();
    assert.deepEqual(good, { drawing: true, charts: [true, true, true], captions: [true, true, true, true],
      rows: good.rows, heading: true, status: true, files: [true, true, true, true, true] });
    assert.ok(good.rows > 36);
    const cases = [
      ['#machined-band', '12.2:8.2', '--band'],
      ['#machined-band', '8.2', '--band'],
      ['#machined-pitch', '2', '--pitch'],
      ['#machined-delta', '0.3', '--slot-ratio'],
      ['#machined-converter', '2.5', '--converter-slots'],
      ['#machined-sigma', '0', '--first-depth'],
      ['#machined-r', '2', '--slant'],
      ['#machined-a', '-2', '--aperture'],
      ['#machined-modes', '0', null, 'must be a whole number from 1 to 400, got "0"'],
      ['#machined-points', '1', null, 'must be a whole number from 2 to 1001, got "1"'],
    ];
    const base = ['profile', '--aperture', '2.927', '--slant', '7.259', '--band', '8.2:12.2', '--units', 'in'];
    for (const [selector, text, option, own] of cases) {
      let message = own;
      if (option) {
        const args = base.filter((_, i) => base[i] !== option && base[i - 1] !== option);
        const result = cli([...args, option, text]);
        assert.equal(result.status, 2, `${option} ${text}`);
        const line = result.stderr.split('\n')[0];
        const prefix = `welkap profile: ${option} `;
        assert.ok(line.startsWith(prefix), line);
        message = line.slice(prefix.length);
      }
      const before = await page.$eval(selector, (i) => i.value);
      await type(page, selector, text);
      const id = await page.$eval(selector, (i) => i.getAttribute('aria-describedby'));
      assert.equal(await page.$eval(`#${id}`, (m) => m.textContent), message, `${selector} "${text}"`);
      assert.deepEqual(await seen(), { drawing: false, charts: [false, false, false],
        captions: [false, false, false, false], rows: 0, heading: false, status: false,
        files: [false, false, false, false, false] }, `${selector} "${text}": nothing stale`);
      await type(page, selector, before);
      await analysed(page);
      assert.deepEqual(await seen(), good, `${selector}: back after the correction`);
    }
    // A default at fault is named with its rule, as the command line names it.
    await type(page, '#machined-a', '0.3');
    const result = cli(['profile', '--aperture', '0.3', '--slant', '7.259', '--band', '8.2:12.2', '--units', 'in']);
    assert.equal(await page.$eval('#machined-ai-msg', (m) => m.textContent),
      result.stderr.split('\n')[0].replace('welkap profile: --input-radius ', ''));
    assert.match(await page.$eval('#machined-ai-msg', (m) => m.textContent), /got the default 0\.5634 in \(k_c·a_i = 3\)$/);
  });

  test('the workers\' cancel: typed fast, the last input wins', async () => {
    // 140 modes after the draft: the first run is still busy when the keys come.
    const page = await open({ p: 'machined', u: 'cm', band: '8.2:12.2', modes: '140', np: '21' });
    await page.waitForFunction(() => performance.getEntriesByName('machined-draft-complete').length > 0, { timeout: 120_000 });
    const ended = await page.$eval('#machined', (s) => s.analysisRunner.ended);
    await page.focus('#machined-delta');
    await page.$eval('#machined-delta', (i) => i.select());
    await page.keyboard.type('0.7', { delay: 5 });
    await page.keyboard.press('Backspace');
    await page.keyboard.type('75', { delay: 5 });
    await page.$eval('#machined-modes', (i) => { i.value = '40'; i.dispatchEvent(new Event('input', { bubbles: true })); });
    await analysed(page);
    assert.ok(await page.$eval('#machined', (s) => s.analysisRunner.ended) > ended, 'the busy workers were ended');
    assert.match(page.url(), /[?&]delta=0\.75(&|$)/);
    // The profile and the rows are those of the last input: the command line's.
    const args = ['--aperture', '7.435', '--slant', '18.44', '--band', '8.2:12.2', '--units', 'cm', '--slot-ratio', '0.75'];
    const table = execFileSync(program, ['profile', ...args], { encoding: 'utf8' });
    assert.deepEqual(await page.$$eval('#machined .heading p', (ps) => ps.map((p) => p.textContent)),
      table.split('\n').slice(0, 4));
    const { json } = cli(['analyse', ...args, '--modes', '40', '--frequency', '8.2:12.2:0.2', '--format', 'json']);
    nearRows((await download(page, '#machined button[data-file="analysis"]')).text, json);
  });

  test('metal walls: the insertion loss per row, the command line\'s', async () => {
    const page = await open({ p: 'machined', u: 'in', a: '2.927', r: '7.259', band: '8.2:12.2', modes: '20', np: '3',
      metal: 'copper' });
    await analysed(page);
    assert.ok((await page.$$eval('#machined table.analysis th', (ths) => ths.map((t) => t.textContent)))
      .includes('Insertion loss (dB)'));
    const args = ['--aperture', '2.927', '--slant', '7.259', '--band', '8.2:12.2', '--units', 'in'];
    const { json } = cli(['analyse', ...args, '--modes', '20', '--frequency', '8.2:12.2:2', '--metal', 'copper',
      '--format', 'json']);
    // The page's csv has the insertion loss of the command line's loss columns.
    for (const row of json.rows) { delete row.wall_loss_fraction; delete row.face_loss_fraction; }
    assert.ok(json.rows.every((row) => row.insertion_loss_db > 0));
    nearRows((await download(page, '#machined button[data-file="analysis"]')).text, json);
  });

  test('pointing at a slot shows its row; the URL keeps the state', async () => {
    const page = await open({ p: 'machined', u: 'in', a: '2.927', r: '7.259', band: '8.2:12.2', modes: '40', nmc: '3' });
    await page.hover('#machined .svg-box rect.slot[data-period="7"]');
    const { json } = cli(['profile', '--aperture', '2.927', '--slant', '7.259', '--band', '8.2:12.2', '--units', 'in',
      '--converter-slots', '3', '--format', 'json']);
    const r = json.rows[6];
    const L = (x) => `${x.toFixed(4)} in`;
    assert.equal(await page.$eval('#machined .slot-row', (p) => p.textContent),
      `Period 7 (body): z ${L(r.z_in)}, slot ${L(r.slot_width_in)} wide and ${L(r.slot_depth_in)} deep to radius `
      + `${L(r.slot_radius_in)}, ridge ${L(r.ridge_width_in)} wide at radius ${L(r.ridge_radius_in)}`);
    assert.deepEqual(await page.$$eval('#machined table.rows tr.hovered', (rows) => rows.map((row) => row.cells[0].textContent)), ['7']);
    assert.equal(await page.$$eval('#machined rect.slot.converter', (rects) => rects.length), 3);
    await type(page, '#machined-sigma', '0.42');
    await page.select('#machined-shape', 'tangent');
    await type(page, '#machined-power', '1.8');
    const state = () => page.evaluate(() => ({
      inputs: [...document.querySelectorAll('#machined input, #machined select')].map((i) => [i.id, i.value, i.disabled]),
      heading: document.querySelector('#machined .heading').textContent,
    }));
    const first = await state();
    assert.match(first.heading, /tangent profile \(power 1\.8, mix 1\)/);
    assert.match(first.heading, /the first 0\.42 λ_c deep/);
    const { page: again } = await openPage(chromium.browser, page.url(), LAPTOP);
    opened.push({ page: again, errors: [], offHost: [] });
    await settle(again);
    const second = await again.evaluate(() => ({
      inputs: [...document.querySelectorAll('#machined input, #machined select')].map((i) => [i.id, i.value, i.disabled]),
      heading: document.querySelector('#machined .heading').textContent,
    }));
    assert.deepEqual(second, first);
  });

  test('frequencies below the input guide\'s cutoff: empty rows, the command line\'s warnings', async () => {
    const page = await open({ p: 'machined', u: 'cm', ai: '0.95', modes: '20' });
    await analysed(page, 'resonances');
    // TE11 is cut off in a guide of radius a below f = c x'11/(2π a).
    const cutoff = (29.9792458 * 1.8411837813406593) / (2 * Math.PI * 0.95);
    const args = ['--aperture', '7.435', '--slant', '18.44', '--band', '8.2:12.2', '--units', 'cm', '--input-radius', '0.95'];
    const { json } = cli(['analyse', ...args, '--modes', '20', '--frequency', '8.2:12.2:0.08', '--format', 'json']);
    const text = (await download(page, '#machined button[data-file="analysis"]')).text;
    nearRows(text, json);
    const lines = text.trimEnd().split('\n').slice(1);
    const empty = lines.filter((l) => l.split(',').slice(1).every((x) => x === '')).map((l) => Number(l.split(',')[0]));
    assert.deepEqual(empty, lines.map((l) => Number(l.split(',')[0])).filter((f) => f < cutoff));
    assert.equal(empty.length, 14);
    assert.deepEqual(await warnings(page, 'machined'), json.warnings);
    assert.ok(json.warnings.some((w) => w.startsWith('no figures at 14 frequencies from 8.2 to 9.24 GHz')), json.warnings);
  });

  test('on a phone: one column, nothing wider than the screen', async () => {
    const page = await open({ p: 'machined', modes: '40' }, PHONE);
    await analysed(page);
    await page.screenshot({ path: path.join(screenshots, 'machined-phone.png'), fullPage: true });
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= PHONE.width);
    const boxes = await page.$$eval('#machined .svg-box, #machined figure.chart, #machined .table-box',
      (els) => els.map((e) => e.getBoundingClientRect().right));
    boxes.forEach((right) => assert.ok(right <= PHONE.width, `a box ends at ${right}px`));
    const table = await page.$eval('#machined .profile-box', (b) => ({ scroll: b.scrollWidth, client: b.clientWidth }));
    assert.ok(table.scroll <= table.client, `the profile table scrolls sideways (${table.scroll} > ${table.client})`);
    await page.screenshot({ path: path.join(screenshots, 'machined-phone-top.png') });
  });
});

describe('console and network', () => {
  test('no errors in any page\'s console, no request off this host', async () => {
    assert.ok(opened.length > 20);
    for (const { errors, offHost } of opened) {
      assert.deepEqual(errors, []);
      assert.deepEqual(offHost, []);
    }
    await closeAll();
  });
});
