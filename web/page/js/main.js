// The page: five panels over one model, recomputed as the user types, the state
// kept in the URL's query so that a link reproduces the design.
import { LineChart, PolarChart } from './charts.js';
import { loadModel } from './model.js';
import { significant } from './format.js';
import { designPanel } from './panels/design.js';
import { feedPanel } from './panels/feed.js';
import { hornPanel } from './panels/horn.js';
import { machinedPanel } from './panels/machined.js';
import { patternPanel } from './panels/pattern.js';

const PANELS = ['design', 'horn', 'pattern', 'feed', 'machined'];
const UNITS = ['mm', 'cm', 'in'];
const CM_PER = { mm: 0.1, cm: 1, in: 2.54 };
// The horn of the README, 2.927 in by 7.259 in, when the URL gives none.
const DEFAULT_HORN_IN = { a: 2.927, r: 7.259 };
// Inputs in a length unit, converted when the unit changes.
const LENGTH_KEYS = ['a', 'r', 'pitch', 'ai', 'len', 'lin', 'minw', 'wall'];
// The machined horn's analysis: a worker per core, up to six.
const ANALYSIS_WORKERS = Math.max(1, Math.min(6, navigator.hardwareConcurrency || 2));

const unitSelect = document.getElementById('units');
const tabs = [...document.querySelectorAll('[role="tab"]')];
// The fields and choosers of the panels, kept in the URL by name.
const inputs = [...document.querySelectorAll('main input[name], main select[name]')];

let current = 'design';
let unit = 'cm';
const updaters = {};
let scheduled = false;

function byName(name) {
  return inputs.filter((input) => input.name === name);
}

function writeUrl() {
  const query = new URLSearchParams();
  query.set('p', current);
  query.set('u', unit);
  const seen = new Set();
  for (const input of inputs) {
    if (seen.has(input.name)) continue;
    seen.add(input.name);
    query.set(input.name, input.value);
  }
  history.replaceState(null, '', `${location.pathname}?${query}`);
}

function readUrl() {
  const query = new URLSearchParams(location.search);
  if (UNITS.includes(query.get('u'))) unit = query.get('u');
  unitSelect.value = unit;
  if (PANELS.includes(query.get('p'))) current = query.get('p');
  for (const key of Object.keys(DEFAULT_HORN_IN)) {
    const value = significant(DEFAULT_HORN_IN[key] * 2.54 / CM_PER[unit], 4);
    for (const input of byName(key)) input.value = value;
  }
  for (const [name, value] of query) {
    for (const input of byName(name)) input.value = value;
  }
}

function showUnit() {
  for (const span of document.querySelectorAll('.unit')) span.textContent = unit;
}

function update() {
  scheduled = false;
  performance.mark('update-start');
  updaters[current]?.(unit);
  // The benchmark reads these; a long session keeps the last few thousand.
  if (performance.getEntriesByType('measure').length > 5000) performance.clearMeasures();
  performance.measure(`update-${current}`, 'update-start');
}

// One recompute per frame, however fast the keys come.
function schedule() {
  if (scheduled) return;
  scheduled = true;
  requestAnimationFrame(update);
}

function select(panel, focus = false) {
  current = panel;
  for (const tab of tabs) {
    const on = tab.dataset.panel === panel;
    tab.setAttribute('aria-selected', String(on));
    tab.tabIndex = on ? 0 : -1;
    document.getElementById(tab.dataset.panel).hidden = !on;
    if (on && focus) tab.focus();
  }
  writeUrl();
  schedule();
}

function wireTabs() {
  tabs.forEach((tab, i) => {
    tab.addEventListener('click', () => select(tab.dataset.panel));
    tab.addEventListener('keydown', (event) => {
      const moves = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: tabs.length - 1 };
      if (!(event.key in moves)) return;
      event.preventDefault();
      select(tabs[(moves[event.key] + tabs.length) % tabs.length].dataset.panel, true);
    });
  });
}

function wireInputs() {
  for (const input of inputs) {
    input.addEventListener('input', () => {
      for (const twin of byName(input.name)) if (twin !== input) twin.value = input.value;
      writeUrl();
      schedule();
    });
  }
  // A length typed in one unit means the same length in another.
  unitSelect.addEventListener('change', () => {
    const from = unit;
    unit = unitSelect.value;
    for (const key of LENGTH_KEYS) {
      const x = Number(byName(key)[0].value);
      if (byName(key)[0].value.trim() === '' || !Number.isFinite(x)) continue;
      const value = significant((x * CM_PER[from]) / CM_PER[unit], 6);
      for (const input of byName(key)) input.value = value;
    }
    showUnit();
    writeUrl();
    schedule();
  });
  for (const form of document.querySelectorAll('form')) form.addEventListener('submit', (e) => e.preventDefault());
}

// A design row's horn in the Horn, Pattern and Feed panels, shown in Horn.
function sendHorn(aperture, slant) {
  for (const input of byName('a')) input.value = aperture;
  for (const input of byName('r')) input.value = slant;
  select('horn', true);
}

function useHorn(aperture, slant, fOverD) {
  for (const input of byName('a')) input.value = aperture;
  for (const input of byName('r')) input.value = slant;
  for (const input of byName('fd')) input.value = String(fOverD);
  writeUrl();
  schedule();
}

async function start() {
  const status = document.getElementById('load-status');
  readUrl();
  showUnit();
  wireTabs();
  wireInputs();
  let model;
  try {
    model = await loadModel(new URL('../welkap.wasm', import.meta.url));
  } catch (error) {
    status.textContent = `The model did not load (${error.message}). Serve this folder over http, e.g. python3 -m http.server -d <folder>.`;
    status.classList.add('failed');
    return;
  }
  status.hidden = true;
  const charts = { line: (figure) => new LineChart(figure), polar: (figure) => new PolarChart(figure) };
  const section = (id) => document.getElementById(id);
  updaters.design = designPanel(section('design'), model, charts, sendHorn);
  updaters.horn = hornPanel(section('horn'), model, charts);
  updaters.pattern = patternPanel(section('pattern'), model, charts);
  updaters.feed = feedPanel(section('feed'), model, charts, useHorn);
  updaters.machined = machinedPanel(section('machined'), model, charts, ANALYSIS_WORKERS);
  select(current);
  document.body.dataset.ready = 'true';
}

start();
