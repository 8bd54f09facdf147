// The machined horn's analysis across a band, on a pool of workers: for each
// pass (a mode count, few first for a quick draft, then the one asked for) the
// frequencies are dealt out coarse to fine, so that the curve takes its shape
// early; a worker starts its share of the next pass when it ends its own. The
// cuts follow the first share of each pass; the resonance search, with the
// sweep's warnings, runs on the last pass's whole sweep. A new run ends the
// workers still busy with the old one (a frequency at 140 modes is not
// interrupted otherwise) and reuses idle ones.
import { ANALYSIS_COLUMNS } from './model.js';

// The order in which a sweep's rows are analysed: both ends, then midpoints of
// the widest gaps, so that every prefix covers the band evenly.
export function coarseToFine(n) {
  if (n <= 2) return Array.from({ length: n }, (_, i) => i);
  const order = [0, n - 1];
  let gaps = [[0, n - 1]];
  while (gaps.length) {
    const next = [];
    for (const [low, high] of gaps) {
      if (high - low < 2) continue;
      const mid = Math.floor((low + high) / 2);
      order.push(mid);
      next.push([low, mid], [mid, high]);
    }
    gaps = next;
  }
  return order;
}

export class AnalysisRunner {
  // module: the compiled welkap.wasm; count: the number of workers.
  constructor(module, count) {
    this.module = module;
    this.workers = Array.from({ length: count }, () => this.spawn());
    this.job = 0;
    this.ended = 0; // workers ended busy, for the page tests
  }

  spawn() {
    const worker = new Worker(new URL('./analysis_worker.js', import.meta.url), { type: 'module' });
    worker.postMessage({ type: 'module', module: this.module });
    const slot = { worker, busy: false };
    worker.onmessage = (event) => this.receive(slot, event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      if (slot.busy) this.listener?.({ type: 'failed', error: event.message || 'a worker stopped' });
    };
    return slot;
  }

  // Ends the workers still busy with an older run.
  cancel() {
    this.job += 1;
    this.listener = null;
    this.workers = this.workers.map((slot) => {
      if (!slot.busy) return slot;
      slot.worker.terminate();
      this.ended += 1;
      return this.spawn();
    });
  }

  // run: {sections, stackKey, unit, frequencies, passes: [modes...], cut: {frequency, theta},
  // fOverD: the reflector's focal ratio for the rows' feed figures, or null};
  // listener(event) gets {type: 'row'|'cut'|'resonances'|'passDone'|'failed', pass, ...}
  // for this run only.
  start(run, listener) {
    this.cancel();
    this.listener = listener;
    this.run = run;
    this.pendingSearch = null;
    const order = coarseToFine(run.frequencies.length);
    const count = this.workers.length;
    // Each worker's share of a pass: every count-th row of the order.
    this.shares = this.workers.map((_, w) => order.filter((_, k) => k % count === w)
      .map((index) => ({ index, frequency: run.frequencies[index] })));
    const n = run.frequencies.length;
    this.passes = run.passes.map(() => ({ rows: 0, s11: new Float64Array(2 * n), transfer: new Float64Array(2 * n),
      values: new Float64Array(ANALYSIS_COLUMNS.length * n), reason: null, reasonIndex: n }));
    this.workers.forEach((slot, w) => this.send(slot, w, 0));
  }

  send(slot, w, pass) {
    const run = this.run;
    slot.busy = true;
    slot.pass = pass;
    slot.worker.postMessage({
      job: this.job, pass, modes: run.passes[pass], sections: run.sections, stackKey: run.stackKey,
      metal: run.metal ?? -1, unit: run.unit, rows: this.shares[w], cut: w === 0 ? run.cut : null, resonances: null,
      fOverD: run.fOverD ?? null,
    });
  }

  receive(slot, message) {
    if (message.job !== this.job || !this.listener) return;
    const run = this.run;
    const pass = this.passes[message.pass];
    if (message.type === 'row') {
      const v = message.values;
      const at = (name) => v[ANALYSIS_COLUMNS.indexOf(name)];
      pass.s11.set([at('s11_re'), at('s11_im')], 2 * message.index);
      pass.transfer.set([at('transfer_re'), at('transfer_im')], 2 * message.index);
      pass.values.set(v, ANALYSIS_COLUMNS.length * message.index);
      if (message.error && message.index < pass.reasonIndex) {
        pass.reason = message.error;
        pass.reasonIndex = message.index;
      }
      pass.rows += 1;
      this.listener(message);
      if (pass.rows === run.frequencies.length) {
        this.listener({ type: 'passDone', pass: message.pass });
        if (message.pass === run.passes.length - 1) this.searchResonances(slot, message.pass);
      }
      return;
    }
    if (message.type === 'done') {
      slot.busy = false;
      const w = this.workers.indexOf(slot);
      if (message.pass + 1 < run.passes.length && w >= 0) this.send(slot, w, message.pass + 1);
      else if (this.pendingSearch && w >= 0) this.startSearch(slot);
      return;
    }
    if (message.type === 'failed') slot.busy = false;
    this.listener(message);
  }

  // The search needs the whole last pass; it goes to this worker when it is free
  // (its horn is prepared for that pass), else to the first to become free.
  searchResonances(slot, pass) {
    this.pendingSearch = { pass };
    const idle = this.workers.find((s) => !s.busy && s.pass === pass);
    if (idle) this.startSearch(idle);
  }

  startSearch(slot) {
    const { pass } = this.pendingSearch;
    this.pendingSearch = null;
    const run = this.run;
    slot.busy = true;
    slot.worker.postMessage({
      job: this.job, pass, modes: run.passes[pass], sections: run.sections, stackKey: run.stackKey,
      metal: run.metal ?? -1, unit: run.unit, rows: [], cut: null,
      resonances: { frequencies: run.frequencies, s11: this.passes[pass].s11, transfer: this.passes[pass].transfer,
        rows: this.passes[pass].values, reason: this.passes[pass].reason },
    });
  }
}
