// The model: welkap.wasm (numeric/, horn/, geometry/, profile/ and modematch/
// compiled to WebAssembly) behind one call per table. Arrays cross into the
// module's memory once per call; a figure the model cannot give comes back as NaN
// with the reasons as caution texts. The same module runs in the analysis workers.

const UNIT_CODE = { mm: 0, cm: 1, in: 2 };
const MATH_FAULT_BIT = 0x80000000;
const REFUSED = 0xffffffff;
// A horn sized beyond the limits of a horn given: the input at fault and why.
const SIZED_BEYOND_LIMITS = 0xfffffffe;
const SIZING_INPUTS = ['frequency', 'fOverD', 's'];
const LENGTH_BOUNDS = { both: 0, upper: 1, lower: 2 };

// The module has no files and no environment: its system imports answer "bad
// file", an empty environment, and an exit is an error.
const BAD_FILE = 8;
function systemImports(module, memory) {
  const imports = {};
  for (const { module: from, name } of WebAssembly.Module.imports(module)) {
    if (from === 'wasi_snapshot_preview1') imports[name] = () => BAD_FILE;
  }
  imports.environ_sizes_get = (count, size) => {
    new Uint32Array(memory().buffer, count, 1)[0] = 0;
    new Uint32Array(memory().buffer, size, 1)[0] = 0;
    return 0;
  };
  imports.environ_get = () => 0;
  imports.proc_exit = (code) => { throw new Error(`welkap.wasm stopped (exit ${code})`); };
  return imports;
}

export const FEED_COLUMNS = [
  's', 'gain_dbi', 'waist_radius', 'waist_offset', 'gaussian_coupling',
  'phase_centre_3db', 'phase_centre_10db', 'subtended_half_angle_deg', 'edge_taper_db',
  'spillover_efficiency', 'taper_efficiency', 'illumination_efficiency',
];

// The compiled module, for the workers to instantiate without fetching it again.
export async function compileModel(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

export async function instantiateModel(module) {
  let exports;
  const instance = await WebAssembly.instantiate(module, {
    wasi_snapshot_preview1: systemImports(module, () => exports.memory),
  });
  exports = instance.exports;
  exports._initialize();
  return new Model(exports, module);
}

export async function loadModel(url) {
  return instantiateModel(await compileModel(url));
}

// The profile's inputs in the module's order (wasm_machined.cpp); NaN takes the
// rule's default.
const PROFILE_INPUTS = ['bandMin', 'bandMax', 'aperture', 'slant', 'unit', 'designFrequency', 'inputRadius',
  'shape', 'power', 'mix', 'length', 'pitch', 'slotRatio', 'converterSlots', 'firstDepth', 'inputLength',
  'minWidth', 'wall'];
export const PROFILE_SHAPES = ['linear', 'sine', 'tangent', 'polynomial', 'exponential', 'gaussian'];
// The model's ProfileField order, for its errors.
export const PROFILE_FIELDS = ['band', 'designFrequency', 'aperture', 'slant', 'inputRadius', 'shape', 'power',
  'mix', 'length', 'pitch', 'slotRatio', 'converterSlots', 'firstDepth', 'inputLength', 'minWidth', 'wall'];
export const PROFILE_FIGURES = ['wavelength', 'wavenumber', 'input_radius', 'flare_angle_deg', 'linear_length',
  'length', 'pitch', 'periods', 'slot_width', 'ridge_width', 'ka_input_band_min', 'ka_input_band_max',
  'balanced_depth_aperture', 'balanced_depth_fit_aperture'];
const PROFILE_SETTINGS = ['designFrequency', 'inputRadius', 'pitch', 'wall', 'power', 'mix', 'length'];
export const PERIOD_COLUMNS = ['period', 'z', 'slot_width', 'ridge_width', 'ridge_radius', 'slot_depth',
  'slot_radius', 'role'];
// One frequency of the analysis: the command line's columns, then what the
// resonance search and the warnings read, and the row's largest truncation
// error that matters.
export const ANALYSIS_COLUMNS = ['frequency_ghz', 'return_loss_db', 's11_phase_deg', 'directivity_dbi',
  'cross_polar_db', 'beamwidth_3db_e_deg', 'beamwidth_3db_h_deg', 'beamwidth_10db_e_deg', 'beamwidth_10db_h_deg',
  'phase_centre_e', 'phase_centre_h', 'return_loss_error_db', 'cross_polar_error_db', 'directivity_error_db',
  's11_re', 's11_im', 'transfer_re', 'transfer_im', 'cross_polar_theta_deg', 'input_propagating',
  'coarse_return_loss_db', 'coarse_cross_polar_db', 'coarse_directivity_dbi', 'aperture_bound_dbi',
  'truncation_db', 'insertion_loss_db', 'edge_taper_e_db', 'edge_taper_h_db', 'edge_taper_45_db', 'spillover_efficiency',
  'taper_efficiency', 'cross_polar_efficiency', 'phase_efficiency', 'aperture_efficiency'];
// The command line's columns among them.
export const ANALYSIS_CSV_COLUMNS = 14;
export const CUT_COLUMNS = ['theta_deg', 'e_plane_db', 'h_plane_db', 'co_45_db', 'cross_45_db', 'e_plane_phase_deg',
  'h_plane_phase_deg'];
const TEXT = { errorReason: 0, errorValue: 1, svg: 2, sectionsCsv: 3, dxf: 4, warnings: 5, analysisWarnings: 6 };

class Model {
  constructor(exports, module) {
    this.x = exports;
    this.module = module;
    this.decoder = new TextDecoder();
    this.cautionTexts = [];
    for (let c = 0; c < exports.wk_caution_count(); c++) {
      this.cautionTexts.push(this.string(exports.wk_caution_text(c), exports.wk_caution_text_length(c)));
    }
    if (exports.wk_feed_columns() !== FEED_COLUMNS.length
      || exports.wk_profile_inputs() !== PROFILE_INPUTS.length
      || exports.wk_analysis_values() !== ANALYSIS_COLUMNS.length) {
      throw new Error('welkap.wasm: its tables differ from the page\'s');
    }
    this.blocks = new Map();
  }

  string(pointer, length) {
    const bytes = new Uint8Array(this.x.memory.buffer, pointer, length ?? 256);
    const end = length ?? bytes.indexOf(0);
    return this.decoder.decode(bytes.subarray(0, end));
  }

  // A block of n doubles kept for reuse between calls, by name.
  block(name, n) {
    let b = this.blocks.get(name);
    if (!b || b.n < n) {
      if (b) this.x.wk_free(b.pointer);
      const pointer = this.x.wk_alloc(Math.max(n, 1) * 8);
      if (pointer === 0) throw new Error('welkap.wasm: out of memory');
      b = { pointer, n };
      this.blocks.set(name, b);
    }
    return b.pointer;
  }

  doubles(pointer, n) {
    return new Float64Array(this.x.memory.buffer, pointer, n);
  }

  put(name, values) {
    const pointer = this.block(name, values.length);
    this.doubles(pointer, values.length).set(values);
    return pointer;
  }

  // The caution texts of a returned set of bits, in the model's order.
  cautions(bits) {
    const texts = [];
    this.cautionTexts.forEach((text, c) => { if (bits & (1 << c)) texts.push(text); });
    if ((bits & MATH_FAULT_BIT) !== 0) texts.push(this.string(this.x.wk_math_fault_text()));
    return texts;
  }

  // One row's caution texts, shared between rows with the same bits.
  rowCautions(bits) {
    this.rowTexts ??= new Map();
    let texts = this.rowTexts.get(bits);
    if (!texts) {
      texts = Object.freeze(this.cautions(bits));
      this.rowTexts.set(bits, texts);
    }
    return texts;
  }

  // Wavelength in the unit at f GHz.
  wavelength(unit, frequencyGHz) {
    return this.x.wk_wavelength(UNIT_CODE[unit], frequencyGHz);
  }

  // HCCGN rows at f GHz and g dB for each S: aperture radius and slant radius in
  // the unit, single precision as the dialogue prints them, and each row's
  // cautions (texts, empty for a clean row).
  design(frequencyGHz, gainDb, s, unit) {
    const n = s.length;
    const input = this.put('in', s);
    const out = this.block('out', 3 * n);
    const bits = this.x.wk_design(frequencyGHz, gainDb, input, n, UNIT_CODE[unit], out) >>> 0;
    const values = this.doubles(out, 3 * n);
    const rows = {
      s: Float64Array.from(s, Math.fround), aperture: new Float64Array(n), slant: new Float64Array(n),
      cautions: new Array(n),
    };
    for (let i = 0; i < n; i++) {
      rows.aperture[i] = values[3 * i];
      rows.slant[i] = values[3 * i + 1];
      rows.cautions[i] = this.rowCautions(values[3 * i + 2]);
    }
    return { rows, warnings: this.cautions(bits) };
  }

  // Gain (dB) and the 3 and 10 dB beamwidths (degrees) at each frequency.
  analysis(aperture, slant, frequencies, unit) {
    const n = frequencies.length;
    const input = this.put('in', frequencies);
    const out = this.block('out', 4 * n);
    const bits = this.x.wk_analysis(aperture, slant, input, n, UNIT_CODE[unit], out) >>> 0;
    const values = this.doubles(out, 4 * n);
    const rows = {
      frequency: Float64Array.from(frequencies, Math.fround), gain: new Float64Array(n),
      bw3: new Float64Array(n), bw10: new Float64Array(n), cautions: new Array(n),
    };
    for (let i = 0; i < n; i++) {
      rows.gain[i] = values[4 * i];
      rows.bw3[i] = values[4 * i + 1];
      rows.bw10[i] = values[4 * i + 2];
      rows.cautions[i] = this.rowCautions(values[4 * i + 3]);
    }
    return { rows, warnings: this.cautions(bits) };
  }

  // The pattern cut at the angles (degrees, increasing) and its figures.
  pattern(aperture, slant, frequencyGHz, unit, theta, levels) {
    const n = theta.length;
    const thetaIn = this.put('in', theta);
    const levelsIn = this.put('levels', levels);
    const cut = this.block('out', 3 * n);
    const figures = this.block('figures', 4 + levels.length);
    const bits = this.x.wk_pattern(aperture, slant, frequencyGHz, UNIT_CODE[unit], thetaIn, n,
      levelsIn, levels.length, cut, figures) >>> 0;
    if (bits === REFUSED) throw new Error('welkap.wasm refused the pattern inputs');
    const values = this.doubles(cut, 3 * n);
    const rows = { theta: new Float64Array(n), power: new Float64Array(n), phase: new Float64Array(n) };
    for (let i = 0; i < n; i++) {
      rows.theta[i] = values[3 * i];
      rows.power[i] = values[3 * i + 1];
      rows.phase[i] = values[3 * i + 2];
    }
    const f = this.doubles(figures, 4 + levels.length);
    return {
      rows,
      s: f[0],
      gainDbi: f[1],
      sidelobe: Number.isNaN(f[2]) ? null : { levelDb: f[2], thetaDeg: f[3] },
      beamwidths: levels.map((level, i) => ({ level, width: f[4 + i] })),
      warnings: this.cautions(bits),
    };
  }

  // Feed figures at each frequency; the reflector's with a focal ratio (else NaN).
  feed(aperture, slant, frequencies, fOverD, unit) {
    const n = frequencies.length;
    const m = FEED_COLUMNS.length;
    const input = this.put('in', frequencies);
    const out = this.block('out', m * n);
    const bits = this.x.wk_feed(aperture, slant, input, n, fOverD ?? NaN, UNIT_CODE[unit], out) >>> 0;
    if (bits === REFUSED) throw new Error('welkap.wasm refused the feed inputs');
    const values = this.doubles(out, m * n);
    const rows = { frequency: Float64Array.from(frequencies) };
    FEED_COLUMNS.forEach((name, j) => {
      rows[name] = new Float64Array(n);
      for (let i = 0; i < n; i++) rows[name][i] = values[m * i + j];
    });
    return { rows, warnings: this.cautions(bits) };
  }

  // The horn that meets the edge taper; null when none reaches it at that S;
  // {fault: {input, reason}} when the horn is beyond the limits of a horn given
  // (the input 'frequency', 'fOverD' or 's'). The figures of a horn that is no
  // cone are NaN.
  sizeForEdgeTaper(edgeTaperDb, fOverD, frequencyGHz, s, unit) {
    const m = FEED_COLUMNS.length;
    const out = this.block('sized', 2 + m);
    const bits = this.x.wk_size_for_edge_taper(edgeTaperDb, fOverD, frequencyGHz, s, UNIT_CODE[unit], out) >>> 0;
    if (bits === REFUSED) return null;
    if (bits === SIZED_BEYOND_LIMITS) {
      return { fault: { input: SIZING_INPUTS[this.x.wk_sizing_fault_input()], reason: this.note() } };
    }
    const values = this.doubles(out, 2 + m);
    const figures = {};
    FEED_COLUMNS.forEach((name, j) => { figures[name] = values[2 + j]; });
    const warnings = this.cautions(bits);
    const note = this.note();
    if (note) warnings.push(note);
    return { aperture: values[0], slant: values[1], figures, warnings };
  }

  // Why a length in the unit is none a horn has, as the text after the field's
  // name ("must be at most 100 m (10000 cm): no horn is longer"); null when it is
  // one. bounds: 'both', 'upper' (a length that may be 0) or 'lower' (the slant
  // radius of the aperture model, whose longest is a plane front).
  lengthFault(length, unit, bounds = 'both') {
    return this.x.wk_length_fault(length, UNIT_CODE[unit], LENGTH_BOUNDS[bounds]) > 0 ? this.note() : null;
  }

  note() {
    return this.string(this.x.wk_note_text(), this.x.wk_note_text_length());
  }

  text(kind) {
    return this.string(this.x.wk_text(TEXT[kind]), this.x.wk_text_length(TEXT[kind]));
  }

  // The corrugation profile of the options (lengths in the unit, NaN or absent
  // for a rule's default): {error: {field, reason, valueText, value}} or the
  // profile's rows, figures, settings filled in, warnings, section stack (radius,
  // length pairs), and its texts: the marked SVG, the sections csv and the DXF.
  profile(options, unit) {
    const input = this.block('profile', PROFILE_INPUTS.length);
    const values = this.doubles(input, PROFILE_INPUTS.length);
    PROFILE_INPUTS.forEach((name, i) => { values[i] = options[name] ?? NaN; });
    values[PROFILE_INPUTS.indexOf('unit')] = UNIT_CODE[unit];
    values[PROFILE_INPUTS.indexOf('shape')] = PROFILE_SHAPES.indexOf(options.shape);
    const status = this.x.wk_profile(input);
    if (status < 0) throw new Error('welkap.wasm refused the profile inputs');
    if (status > 0) {
      return {
        error: {
          field: PROFILE_FIELDS[status - 1], reason: this.text('errorReason'), valueText: this.text('errorValue'),
          value: this.x.wk_profile_error_value(),
        },
      };
    }
    const n = this.x.wk_profile_periods();
    const m = PERIOD_COLUMNS.length;
    const out = this.block('rows', m * n);
    this.x.wk_profile_rows(out);
    const flat = this.doubles(out, m * n);
    const rows = {};
    PERIOD_COLUMNS.forEach((name, j) => {
      rows[name] = new Float64Array(n);
      for (let i = 0; i < n; i++) rows[name][i] = flat[m * i + j];
    });
    const figuresOut = this.block('figures', 32);
    const count = this.x.wk_profile_figures(figuresOut);
    const f = this.doubles(figuresOut, count);
    const figures = {};
    PROFILE_FIGURES.forEach((name, i) => { figures[name] = f[i]; });
    const settings = {};
    PROFILE_SETTINGS.forEach((name, i) => { settings[name] = f[PROFILE_FIGURES.length + i]; });
    const sectionCount = this.x.wk_profile_section_count();
    const sectionsOut = this.block('sections', 2 * sectionCount);
    this.x.wk_profile_sections(sectionsOut);
    const warnings = this.text('warnings').split('\n').filter((line) => line !== '');
    return {
      rows, periods: n, figures, settings, warnings,
      sections: Float64Array.from(this.doubles(sectionsOut, 2 * sectionCount)),
      svg: this.text('svg'), sectionsCsv: this.text('sectionsCsv'), dxf: this.text('dxf'),
    };
  }

  // The metals the walls may be made of, in the model's table: [{name, conductivity}].
  metals() {
    return Array.from({ length: this.x.wk_metal_count() }, (_, i) => ({
      name: this.string(this.x.wk_metal_name(i)), conductivity: this.x.wk_metal_conductivity(i),
    }));
  }

  // Prepares a section stack (radius, length pairs in the unit) for analysis with
  // N modes in the widest section and the walls of metal i of metals() (-1:
  // perfectly conducting); the reason when it cannot be analysed.
  prepareHorn(sections, unit, modes, metal = -1) {
    const input = this.put('stack', sections);
    if (this.x.wk_horn_prepare(input, sections.length / 2, UNIT_CODE[unit], modes, metal) !== 0) {
      return this.text('errorReason');
    }
    return null;
  }

  // The focal ratio of the paraboloid whose feed figures the rows carry (null:
  // none, NaN figures).
  setFeed(fOverD) {
    this.x.wk_horn_feed(fOverD ?? NaN);
  }

  // One frequency of the prepared stack: the values of ANALYSIS_COLUMNS, and the
  // reason when there are none.
  analyseFrequency(frequencyGHz) {
    const out = this.block('analysis', ANALYSIS_COLUMNS.length);
    const failed = this.x.wk_horn_analyse(frequencyGHz, out) !== 0;
    return { values: Float64Array.from(this.doubles(out, ANALYSIS_COLUMNS.length)),
      error: failed ? this.text('errorReason') : null };
  }

  // The E, H and 45° cuts at one frequency and the angles: one array per column
  // of CUT_COLUMNS, or {error}.
  cuts(frequencyGHz, theta) {
    const n = theta.length;
    const m = CUT_COLUMNS.length;
    const input = this.put('theta', theta);
    const out = this.block('cuts', m * n);
    if (this.x.wk_horn_cuts(frequencyGHz, input, n, out) !== 0) return { error: this.text('errorReason') };
    const flat = this.doubles(out, m * n);
    const columns = {};
    CUT_COLUMNS.forEach((name, j) => {
      columns[name] = new Float64Array(n);
      for (let i = 0; i < n; i++) columns[name][i] = flat[m * i + j];
    });
    return { columns };
  }

  // The narrow resonances of a sweep of the prepared stack, from its rows in
  // increasing frequency: [{frequency, width, worstReturnLoss, rows}].
  resonances(frequencies, s11, transfer) {
    const n = frequencies.length;
    const samples = new Float64Array(5 * n);
    for (let i = 0; i < n; i++) samples.set([frequencies[i], s11[2 * i], s11[2 * i + 1], transfer[2 * i], transfer[2 * i + 1]], 5 * i);
    const input = this.put('samples', samples);
    const most = 64;
    const out = this.block('resonances', 4 * most);
    const rowsOut = this.block('resonanceRows', 4 * n);
    const count = Math.min(this.x.wk_horn_resonances(input, n, out, most, rowsOut, 4 * n), most);
    const flat = this.doubles(out, 4 * count);
    const rowList = this.doubles(rowsOut, 4 * n);
    const found = [];
    let next = 0;
    for (let r = 0; r < count; r++) {
      const k = flat[4 * r + 3];
      found.push({ frequency: flat[4 * r], width: flat[4 * r + 1], worstReturnLoss: flat[4 * r + 2],
        rows: Array.from(rowList.subarray(next, next + k)) });
      next += k;
    }
    return found;
  }

  // The warnings of a sweep of the prepared stack as the command line words them:
  // rows, the values of ANALYSIS_COLUMNS per frequency (increasing) one after
  // another; reason, why the first row not analysed was not; resonances as
  // resonances() gives them.
  sweepWarnings(rows, reason, resonances) {
    const n = rows.length / ANALYSIS_COLUMNS.length;
    const rowsIn = this.put('warningRows', rows);
    const flat = [];
    const rowList = [];
    for (const r of resonances) {
      flat.push(r.frequency, r.width, r.worstReturnLoss, r.rows.length);
      rowList.push(...r.rows);
    }
    const resonancesIn = this.put('warningResonances', flat);
    const rowsOfThem = this.put('warningResonanceRows', rowList);
    const bytes = new TextEncoder().encode(reason ?? '');
    const text = this.x.wk_alloc(Math.max(bytes.length, 1));
    new Uint8Array(this.x.memory.buffer, text, bytes.length).set(bytes);
    const count = this.x.wk_horn_warnings(rowsIn, n, text, bytes.length, resonancesIn, resonances.length, rowsOfThem);
    this.x.wk_free(text);
    if (count < 0) return [];
    return this.text('analysisWarnings').split('\n').filter((line) => line !== '');
  }
}
