// Charts of the tables: line charts with uPlot (vendored from the lockfile) and
// the polar pattern on a plain canvas. A chart with nothing to draw is hidden and
// its figure says why instead, without the caption of the last chart drawn.
// Rows that carry a warning are hollow circles off the line, and a note under
// the chart says why.
import uPlot from '../vendor/uPlot.esm.js';

export const COLORS = ['#1f5fa8', '#c0392b', '#2e8b57', '#8e44ad', '#d35400', '#555'];

const clamp = (x, low, high) => Math.max(low, Math.min(high, Math.round(x)));

// The canvas a chart needs around its plot: the x axis, its label and padding.
const AROUND_PLOT = 75;
// The fewest labelled ticks on a y axis, and the least room between two labels.
const FEWEST_TICKS = 4;
const TICK_ROOM = 18;

// Tall enough to read (room for the fewest ticks of a y axis twice over, since
// the tick step may double), short enough that the panel's charts share one
// screen: share is the chart's part of the height left under the header.
function plotHeight(width, share) {
  const least = 2 * FEWEST_TICKS * TICK_ROOM + AROUND_PLOT;
  if (innerWidth < 800) return clamp(width * 0.6, least, Math.max(least, 260));
  return clamp(Math.min(width * 0.6, (innerHeight - 150) * share - 95), least, 480);
}

// The least room between a y axis's ticks: uPlot takes the smallest step of
// 1, 2, 2.5 or 5 times a power of ten that gives each tick this much, so a step
// at most twice an eighth of the plot leaves at least four ticks.
function tickRoom(self, axisIndex, min, max, plotSize) {
  return Math.max(TICK_ROOM, Math.min(30, plotSize / (2 * FEWEST_TICKS)));
}

// The note under a chart (created on first use); hidden when empty.
function setNote(figure, text) {
  let note = figure.querySelector('.note');
  if (!note) {
    note = document.createElement('p');
    note.className = 'note';
    figure.append(note);
  }
  note.textContent = text ?? '';
  note.hidden = !text;
}

// Says why a figure has no chart, or clears that. The caption and the note of
// the chart it replaces go with it: they told of other inputs.
export function explain(figure, why) {
  const text = figure.querySelector('.why');
  const plot = figure.querySelector('.plot');
  text.textContent = why ?? '';
  text.hidden = !why;
  plot.hidden = Boolean(why);
  figure.classList.remove('previous');
  if (why) {
    figure.querySelector('figcaption').textContent = '';
    setNote(figure, '');
  }
}

// Keeps a chart of earlier inputs on the screen until the new one can be drawn,
// faded, its caption saying whose it is (not its old counts, which the status
// line no longer tells of); subject names what it shows. The next draw or
// explain clears it.
export function showAsPrevious(figure, subject) {
  if (figure.querySelector('.plot').hidden || figure.classList.contains('previous')) return;
  figure.classList.add('previous');
  figure.querySelector('figcaption').textContent = `${subject}: the previous inputs, until the new analysis draws`;
}

// The note for rows with a warning: the texts of the flagged rows drawn.
export function flaggedNote(cautions, drawn) {
  const texts = new Set();
  cautions.forEach((list, i) => { if (list.length && drawn(i)) list.forEach((t) => texts.add(t)); });
  return texts.size ? `Hollow circles: rows with a warning (${[...texts].join('; ')}).` : '';
}

// A scale's range that holds every finite value of the columns, flagged rows
// too (uPlot would fit only the line): from zero when fromZero.
export function rangeOf(columns, fromZero = false) {
  let low = Infinity;
  let high = -Infinity;
  for (const column of columns) {
    for (const v of column) {
      if (Number.isFinite(v)) { low = Math.min(low, v); high = Math.max(high, v); }
    }
  }
  if (!Number.isFinite(low)) return [0, 1];
  if (fromZero) return [0, high > 0 ? 1.08 * high : 1];
  const pad = high > low ? 0.06 * (high - low) : 0.5;
  return [low - pad, high + pad];
}

// Columns with the values of flagged rows taken out (a gap in the line), and
// hollow markers for them on the scale of each column.
export function splitFlagged(x, columns, scales, flagged) {
  const clean = columns.map((column) => Float64Array.from(column, (v, i) => (flagged[i] ? NaN : v)));
  const hollow = [];
  columns.forEach((column, k) => {
    for (let i = 0; i < column.length; i++) {
      if (flagged[i] && Number.isFinite(column[i]) && Number.isFinite(x[i])) {
        hollow.push({ x: x[i], y: column[i], scale: scales[k], color: COLORS[k % COLORS.length] });
      }
    }
  });
  return { clean, hollow };
}

// Markers drawn over the plot: points with a label, horizontal levels.
function markerPlugin(getMarkers) {
  return {
    hooks: {
      draw: (u) => {
        const { ctx } = u;
        const markers = getMarkers();
        ctx.save();
        ctx.font = `${12 * devicePixelRatio}px system-ui, sans-serif`;
        for (const level of markers.levels ?? []) {
          const y = u.valToPos(level.y, level.scale ?? 'y', true);
          ctx.strokeStyle = level.color ?? '#888';
          ctx.setLineDash([4 * devicePixelRatio, 4 * devicePixelRatio]);
          ctx.lineWidth = devicePixelRatio;
          ctx.beginPath();
          ctx.moveTo(u.bbox.left, y);
          ctx.lineTo(u.bbox.left + u.bbox.width, y);
          ctx.stroke();
        }
        ctx.setLineDash([]);
        // Vertical marks across the plot (resonances), labelled at the top.
        for (const mark of markers.verticals ?? []) {
          const x = u.valToPos(mark.x, 'x', true);
          if (!Number.isFinite(x) || x < u.bbox.left || x > u.bbox.left + u.bbox.width) continue;
          ctx.strokeStyle = mark.color ?? '#9a6700';
          ctx.lineWidth = 1.5 * devicePixelRatio;
          ctx.setLineDash([2 * devicePixelRatio, 3 * devicePixelRatio]);
          ctx.beginPath();
          ctx.moveTo(x, u.bbox.top);
          ctx.lineTo(x, u.bbox.top + u.bbox.height);
          ctx.stroke();
          ctx.setLineDash([]);
          if (mark.label) {
            ctx.fillStyle = mark.color ?? '#9a6700';
            ctx.textAlign = x + 60 * devicePixelRatio > u.bbox.left + u.bbox.width ? 'right' : 'left';
            ctx.fillText(mark.label, x + (ctx.textAlign === 'left' ? 3 : -3) * devicePixelRatio,
              u.bbox.top + (12 + 13 * (mark.row ?? 0)) * devicePixelRatio);
          }
        }
        ctx.textAlign = 'left';
        for (const point of markers.hollow ?? []) {
          const x = u.valToPos(point.x, 'x', true);
          const y = u.valToPos(point.y, point.scale ?? 'y', true);
          if (!Number.isFinite(x) || !Number.isFinite(y)) continue;
          ctx.strokeStyle = point.color ?? '#000';
          ctx.fillStyle = '#fff';
          ctx.lineWidth = 1.5 * devicePixelRatio;
          ctx.beginPath();
          ctx.arc(x, y, 3.5 * devicePixelRatio, 0, 2 * Math.PI);
          ctx.fill();
          ctx.stroke();
        }
        for (const point of markers.points ?? []) {
          const x = u.valToPos(point.x, 'x', true);
          const y = u.valToPos(point.y, point.scale ?? 'y', true);
          if (!Number.isFinite(x) || !Number.isFinite(y)) continue;
          ctx.fillStyle = point.color ?? '#000';
          ctx.beginPath();
          ctx.arc(x, y, 4 * devicePixelRatio, 0, 2 * Math.PI);
          ctx.fill();
          if (point.label) {
            // Beside the point on the side with room, on a light ground so that
            // the curve under it does not hide it.
            const gap = 7 * devicePixelRatio;
            const width = ctx.measureText(point.label).width;
            const right = x + gap + width <= u.bbox.left + u.bbox.width;
            const left = right ? x + gap : Math.max(u.bbox.left, x - gap - width);
            const base = y - 6 * devicePixelRatio;
            ctx.fillStyle = 'rgba(255, 255, 255, 0.85)';
            ctx.fillRect(left - 2, base - 12 * devicePixelRatio, width + 4, 15 * devicePixelRatio);
            ctx.fillStyle = point.color ?? '#000';
            ctx.textAlign = 'left';
            ctx.fillText(point.label, left, base);
          }
        }
        ctx.restore();
      },
    },
  };
}

// A line chart in a figure: series share x; each series names its y scale.
export class LineChart {
  constructor(figure) {
    this.figure = figure;
    this.plotBox = figure.querySelector('.plot');
    this.markers = {};
    this.plot = null;
    this.key = '';
    this.share = 1 / figure.parentElement.querySelectorAll('figure.chart:not(.polar)').length;
    figure.lineChart = this; // for the page tests: what is drawn where
    new ResizeObserver(() => this.resize()).observe(this.plotBox);
  }

  width() {
    return Math.max(240, Math.floor(this.plotBox.clientWidth || this.figure.clientWidth || 600));
  }

  resize() {
    if (!this.plot) return;
    const w = this.width();
    const h = plotHeight(w, this.share);
    if (w !== this.plot.width || h !== this.plot.height) this.plot.setSize({ width: w, height: h });
  }

  // options: { title, x: {label}, axes: [{scale, label, side}],
  //            series: [{label, scale, dash, color, spanGaps}], ranges: {scale: [min, max]}, note };
  // data: [xs, ...ys]; markers: {points, levels, hollow, verticals}
  draw(options, data, markers = {}) {
    explain(this.figure, null);
    this.figure.querySelector('figcaption').textContent = options.title;
    setNote(this.figure, options.note);
    this.markers = markers;
    this.ranges = options.ranges ?? {};
    const key = JSON.stringify([options.x, options.axes, options.series, Object.keys(this.ranges), options.legend]);
    const clean = data.map((column) => Array.from(column, (v) => (Number.isFinite(v) ? v : null)));
    if (this.plot && key === this.key) {
      // In a batch the redraw happens now, not in a later microtask.
      this.plot.batch(() => this.plot.setData(clean));
      return;
    }
    this.plot?.destroy();
    this.key = key;
    const w = this.width();
    const scales = { x: { time: false } };
    // A fixed range is read at each redraw, so a new one needs no new plot.
    for (const name of Object.keys(this.ranges)) scales[name] = { range: () => this.ranges[name] };
    for (const axis of options.axes) scales[axis.scale] ??= {};
    this.plot = new uPlot({
      width: w,
      height: plotHeight(w, this.share),
      scales,
      legend: { show: options.legend ?? true, live: false },
      cursor: { drag: { x: false, y: false } },
      axes: [
        { label: options.x.label, labelSize: 20, size: 36 },
        ...options.axes.map((axis) => ({
          scale: axis.scale, label: axis.label, side: axis.side ?? 3, labelSize: 20, size: 52,
          grid: { show: (axis.side ?? 3) === 3 }, space: tickRoom,
        })),
      ],
      series: [
        { label: options.x.label },
        ...options.series.map((s, i) => ({
          label: s.label, scale: s.scale, stroke: s.color ?? COLORS[i % COLORS.length], width: s.width ?? 1.5,
          dash: s.dash, points: { show: false }, spanGaps: s.spanGaps ?? false,
        })),
      ],
      plugins: [markerPlugin(() => this.markers)],
    }, clean, this.plotBox);
  }
}

// The pattern cut in polar form: 0° up, mirrored to both sides (the pattern of the
// balanced hybrid mode is symmetric), radius from 0 dB out to floorDb in.
export class PolarChart {
  constructor(figure) {
    this.figure = figure;
    this.canvas = figure.querySelector('canvas');
    this.last = null;
    // A new size repaints the chart shown; a chart given way to "No result"
    // stays away.
    const box = figure.querySelector('.plot');
    new ResizeObserver(() => { if (this.last && !box.hidden) this.paint(...this.last); }).observe(box);
  }

  draw(title, theta, power, floorDb) {
    explain(this.figure, null);
    this.last = [title, theta, power, floorDb];
    this.figure.querySelector('figcaption').textContent = title;
    this.paint(title, theta, power, floorDb);
  }

  paint(title, theta, power, floorDb) {
    const box = this.figure.querySelector('.plot');
    const css = Math.max(200, Math.min(box.clientWidth || 300, innerWidth < 800 ? 220 : 300));
    const ratio = devicePixelRatio;
    this.canvas.style.width = `${css}px`;
    this.canvas.style.height = `${css}px`;
    this.canvas.width = Math.round(css * ratio);
    this.canvas.height = Math.round(css * ratio);
    this.canvas.setAttribute('aria-label', `${title}, polar, 0 dB at the rim, ${floorDb} dB at the centre`);
    const ctx = this.canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, css, css);
    const cx = css / 2;
    const cy = css / 2;
    const r0 = css / 2 - 22;
    const radius = (db) => r0 * Math.max(0, 1 - Math.min(db, 0) / floorDb);
    ctx.font = '11px system-ui, sans-serif';
    ctx.strokeStyle = '#ccc';
    ctx.fillStyle = '#555';
    ctx.lineWidth = 1;
    for (let db = 0; db > floorDb; db -= 10) {
      ctx.beginPath();
      ctx.arc(cx, cy, radius(db), 0, 2 * Math.PI);
      ctx.stroke();
      ctx.fillText(`${db}`, cx + 2, cy - radius(db) + 11);
    }
    ctx.textAlign = 'center';
    for (let deg = -150; deg <= 180; deg += 30) {
      const a = (deg * Math.PI) / 180;
      ctx.beginPath();
      ctx.moveTo(cx, cy);
      ctx.lineTo(cx + r0 * Math.sin(a), cy - r0 * Math.cos(a));
      ctx.stroke();
      ctx.fillText(`${deg}°`, cx + (r0 + 12) * Math.sin(a), cy - (r0 + 12) * Math.cos(a) + 4);
    }
    ctx.strokeStyle = '#1f5fa8';
    ctx.lineWidth = 1.5;
    for (const side of [1, -1]) {
      ctx.beginPath();
      let pen = false;
      for (let i = 0; i < theta.length; i++) {
        const p = power[i];
        if (Number.isNaN(p)) { pen = false; continue; }
        const a = (side * theta[i] * Math.PI) / 180;
        const r = radius(p);
        const x = cx + r * Math.sin(a);
        const y = cy - r * Math.cos(a);
        if (pen) ctx.lineTo(x, y); else ctx.moveTo(x, y);
        pen = true;
      }
      ctx.stroke();
    }
  }
}
