// The model: welkap.wasm (horn/ and numeric/ compiled to WebAssembly) behind one
// call per table. Arrays cross into the module's memory once per call; a figure
// the model cannot give comes back as NaN with the reasons as caution texts.

const UNIT_CODE = { mm: 0, cm: 1, in: 2 };
const MATH_FAULT_BIT = 0x80000000;
const REFUSED = 0xffffffff;

// The module writes nothing: its few system imports answer "bad file".
const BAD_FILE = 8;
const systemStubs = { fd_close: () => BAD_FILE, fd_seek: () => BAD_FILE, fd_write: () => BAD_FILE };

export const FEED_COLUMNS = [
  's', 'gain_dbi', 'waist_radius', 'waist_offset', 'gaussian_coupling',
  'phase_centre_3db', 'phase_centre_10db', 'subtended_half_angle_deg', 'edge_taper_db',
  'spillover_efficiency', 'taper_efficiency', 'illumination_efficiency',
];

export async function loadModel(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  const { instance } = await WebAssembly.instantiate(await response.arrayBuffer(), {
    wasi_snapshot_preview1: systemStubs,
  });
  instance.exports._initialize();
  return new Model(instance.exports);
}

class Model {
  constructor(exports) {
    this.x = exports;
    this.decoder = new TextDecoder();
    this.cautionTexts = [];
    for (let c = 0; c < exports.wk_caution_count(); c++) {
      this.cautionTexts.push(this.string(exports.wk_caution_text(c), exports.wk_caution_text_length(c)));
    }
    if (exports.wk_feed_columns() !== FEED_COLUMNS.length) throw new Error('welkap.wasm: feed columns differ');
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

  // The horn that meets the edge taper; null when none reaches it at that S.
  sizeForEdgeTaper(edgeTaperDb, fOverD, frequencyGHz, s, unit) {
    const m = FEED_COLUMNS.length;
    const out = this.block('sized', 2 + m);
    const bits = this.x.wk_size_for_edge_taper(edgeTaperDb, fOverD, frequencyGHz, s, UNIT_CODE[unit], out) >>> 0;
    if (bits === REFUSED) return null;
    const values = this.doubles(out, 2 + m);
    const figures = {};
    FEED_COLUMNS.forEach((name, j) => { figures[name] = values[2 + j]; });
    return { aperture: values[0], slant: values[1], figures, warnings: this.cautions(bits) };
  }
}
