// Recompute and redraw of the pattern panel in headless Chromium: a 1,801-point
// cut (0:90:0.05°) with its figures, the rectangular chart and the polar chart,
// after each change of the frequency field. The page measures each update
// (performance.measure "update-pattern": the model's call, the figures and both
// charts drawn); this prints their distribution against one frame (16.7 ms).
// Run by `cmake --build <build> --target web_bench`.
import { launch, openPage, serve, settle, environment } from '../../web/tests/browser.mjs';

const RUNS = Number(process.env.WELKAP_BENCH_RUNS ?? 300);
const WARMUP = 20;

const server = await serve(environment('WELKAP_PAGE_DIR'));
const chromium = await launch();
try {
  const query = new URLSearchParams({ p: 'pattern', u: 'cm', a: '7.435', r: '18.44', pf: '10', t: '0:90:0.05', l: '3, 10' });
  const { page, errors } = await openPage(chromium.browser, `${server.url}?${query}`);
  await settle(page);
  const points = await page.evaluate(async (runs) => {
    const input = document.getElementById('pattern-f');
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    performance.clearMeasures();
    for (let i = 0; i < runs; i++) {
      input.value = String(9 + (i % 200) * 0.01);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await frame();
      await frame();
    }
    const durations = (name) => performance.getEntriesByName(name).map((e) => e.duration);
    return { whole: durations('update-pattern'), model: durations('pattern-model') };
  }, RUNS + WARMUP);
  const cut = await page.$$eval('#pattern-theta', (i) => i[0].value);
  if (errors.length) throw new Error(`page errors: ${errors.join('; ')}`);
  const summary = (label, all) => {
    const times = all.slice(WARMUP).sort((a, b) => a - b);
    const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
    const mean = times.reduce((s, t) => s + t, 0) / times.length;
    console.log(`${label} ms: median ${at(0.5).toFixed(2)}  mean ${mean.toFixed(2)}  p90 ${at(0.9).toFixed(2)}  `
      + `p99 ${at(0.99).toFixed(2)}  max ${times.at(-1).toFixed(2)}`);
    return times;
  };
  console.log(`pattern panel, theta ${cut} (1801 points), ${points.whole.length - WARMUP} updates after ${WARMUP} warm-up`);
  const whole = summary('recompute+redraw', points.whole);
  summary('  of which the model (wasm)', points.model);
  console.log(`within one frame (16.7 ms): ${whole.filter((t) => t < 16.7).length} of ${whole.length}`);
} finally {
  await chromium.close();
  await server.close();
}
