// A worker of the machined horn's analysis: the page's model (welkap.wasm, the
// module compiled once by the page) in a thread of its own. A task names a pass
// (a stack and a mode count), the rows it should analyse, and maybe the cuts or
// the resonance search with the sweep's warnings; each result is posted as soon
// as it is made. The page
// stops a worker whose work is stale by ending it, so a task runs to its end.
import { instantiateModel } from './model.js';

let model = null;
let ready = null;
let preparedKey = null;
let preparedError = null;

function prepare(task) {
  const key = `${task.stackKey}/${task.modes}/${task.metal}`;
  if (key !== preparedKey) {
    preparedError = model.prepareHorn(task.sections, task.unit, task.modes, task.metal);
    preparedKey = key;
  }
  return preparedError;
}

function run(task) {
  const { job, pass } = task;
  const error = prepare(task);
  if (error) {
    postMessage({ type: 'failed', job, pass, error });
    return;
  }
  model.setFeed(task.fOverD ?? null);
  for (const { index, frequency } of task.rows) {
    const { values, error: rowError } = model.analyseFrequency(frequency);
    postMessage({ type: 'row', job, pass, index, values, error: rowError }, [values.buffer]);
  }
  if (task.cut) {
    const cut = model.cuts(task.cut.frequency, task.cut.theta);
    postMessage({ type: 'cut', job, pass, frequency: task.cut.frequency, ...cut });
  }
  if (task.resonances) {
    // The sweep's warnings at once, then again with the resonances found.
    const { frequencies, s11, transfer, rows, reason } = task.resonances;
    postMessage({ type: 'warnings', job, pass, list: model.sweepWarnings(rows, reason, []) });
    const list = model.resonances(frequencies, s11, transfer);
    postMessage({ type: 'resonances', job, pass, list, warnings: model.sweepWarnings(rows, reason, list) });
  }
  postMessage({ type: 'done', job, pass });
}

self.onmessage = async (event) => {
  const message = event.data;
  if (message.type === 'module') {
    ready = instantiateModel(message.module).then((m) => { model = m; });
    return;
  }
  try {
    await ready;
    run(message);
  } catch (error) {
    postMessage({ type: 'failed', job: message.job, pass: message.pass, error: String(error.message ?? error) });
  }
};
