// Keystroke to complete curves in the Machined horn panel, in headless Chromium:
// the README's horn (7.435 cm by 18.44 cm, 8.2-12.2 GHz, 51 frequencies) with the
// slot ratio typed anew each run (0.8, 0.79, ...: a new stack each time). From the
// input event to the end of the draft pass (every frequency at 40 modes), of the
// pass at the mode count asked for (140 by default), and of the resonance search
// that follows it, and how long the keystroke held the main thread (the profile,
// its drawing and tables, the aperture model's gain, the workers told). Each run
// waits for the search before the next key.
// Run by `cmake --build <build> --target web_machined_bench`; WELKAP_BENCH_RUNS
// (default 3) and WELKAP_BENCH_MODES (default 140) change it.
import { launch, openPage, serve, settle, environment } from '../../web/tests/browser.mjs';

const RUNS = Number(process.env.WELKAP_BENCH_RUNS ?? 3);
const MODES = process.env.WELKAP_BENCH_MODES ?? '140';

const server = await serve(environment('WELKAP_PAGE_DIR'));
const chromium = await launch();
try {
  const query = new URLSearchParams({ p: 'machined', u: 'cm', a: '7.435', r: '18.44', band: '8.2:12.2', np: '51',
    modes: MODES, delta: '0.81' });
  const { page, errors } = await openPage(chromium.browser, `${server.url}?${query}`);
  await settle(page);
  const workers = await page.evaluate(() => navigator.hardwareConcurrency);
  // Let the opening run end (its search too) before the first key.
  await page.waitForSelector('#machined[data-analysis="resonances"]', { timeout: 600_000 });
  const runs = [];
  for (let i = 0; i < RUNS; i++) {
    const times = await page.evaluate(async (ratio) => {
      const input = document.getElementById('machined-delta');
      const start = performance.now();
      input.value = ratio;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      const after = (name) => performance.getEntriesByName(name).filter((e) => e.startTime > start);
      while (!after('machined-resonances').length) await new Promise((r) => setTimeout(r, 20));
      const at = (name) => (after(name).length ? after(name)[0].startTime - start : NaN);
      const update = performance.getEntriesByName('update-machined').filter((e) => e.startTime > start);
      return { update: update.length ? update[0].duration : NaN, start: at('machined-start'), draft: at('machined-draft-complete'), complete: at('machined-complete'),
        resonances: at('machined-resonances') };
    }, String(0.8 - 0.01 * i));
    runs.push(times);
  }
  if (errors.length) throw new Error(`page errors: ${errors.join('; ')}`);
  const status = await page.$eval('#machined .status span', (s) => s.textContent);
  console.log(`machined horn panel, README horn, 51 frequencies, N = ${MODES} after a draft at 40, `
    + `${workers} workers (navigator.hardwareConcurrency), ${RUNS} keystrokes`);
  const show = (x) => (Number.isFinite(x) ? `${(x / 1000).toFixed(2)} s` : '–');
  runs.forEach((t, i) => console.log(`run ${i + 1}: main thread ${t.update.toFixed(0)} ms (profile, drawing, `
    + `tables, workers told), run started ${show(t.start)}, `
    + `draft complete ${show(t.draft)}, N = ${MODES} complete `
    + `${show(t.complete)}, resonances ${show(t.resonances)}`));
  const median = (key) => {
    const v = runs.map((t) => t[key]).filter(Number.isFinite).sort((a, b) => a - b);
    return v.length ? v[Math.floor(v.length / 2)] : NaN;
  };
  console.log(`median: draft ${show(median('draft'))}, complete ${show(median('complete'))}, `
    + `resonances ${show(median('resonances'))}; last status: ${status}`);
} finally {
  await chromium.close();
  await server.close();
}
