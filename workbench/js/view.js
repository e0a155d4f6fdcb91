// The view of the picture: its zoom and pan, the rulers along its edges
// and the overview in its corner.
import { $ } from './dom.js';
import { current } from './document.js';
import { kColumnStep, kHexWidth, kHexHeight, frame, hexes, hexCentre, mapBounds, fillOf } from './picture.js';

const kMinScale = 0.05, kMaxScale = 8;
export const kZoomStep = 1.25;

const view = $('view');

// The view's size in pixels, as the last layout left it: read from the
// element only when the view has changed size (a read after the page
// changed would lay out the whole page there and then, an edit's hexes
// and findings with it).
let viewSize = null;
function size() {
  if (!viewSize) viewSize = { w: view.clientWidth, h: view.clientHeight };
  return viewSize;
}
new ResizeObserver(() => { viewSize = null; }).observe(view);

// The picture's point at the view's top left corner, and screen pixels per
// unit of the picture.
let viewBox = { x: 0, y: 0, scale: 1 };

export function applyView() {
  if (!current()) return;
  frame(viewBox.x, viewBox.y, viewBox.scale);
  drawRulers();
  drawOverview();
}
// The rulers' room at the view's left and top edges, and a margin.
const kRulerLeft = 30, kRulerTop = 20, kMargin = 6;
export function fit() {
  if (!current()) return;
  const bounds = mapBounds();
  const w = size().w - kRulerLeft - kMargin, h = size().h - kRulerTop - kMargin;
  const scale = clamp(Math.min(w / bounds.width, h / bounds.height));
  viewBox = {
    scale,
    x: bounds.x - (kRulerLeft + (w - bounds.width * scale) / 2) / scale,
    y: bounds.y - (kRulerTop + (h - bounds.height * scale) / 2) / scale,
  };
  applyView();
}
function clamp(scale) { return Math.min(kMaxScale, Math.max(kMinScale, scale)); }
// Zooms by `factor` about the view's point (px, py), its centre by default.
export function zoom(factor, px, py) {
  if (!current()) return view_();
  const x = px === undefined ? size().w / 2 : px;
  const y = py === undefined ? size().h / 2 : py;
  const scale = clamp(viewBox.scale * factor);
  const mx = viewBox.x + x / viewBox.scale, my = viewBox.y + y / viewBox.scale;
  viewBox = { scale, x: mx - x / scale, y: my - y / scale };
  applyView();
  return view_();
}
export function panBy(dx, dy) {
  viewBox.x -= dx / viewBox.scale;
  viewBox.y -= dy / viewBox.scale;
  applyView();
}
export function centreOn(x, y) {
  const centre = hexCentre(x, y);
  viewBox.scale = Math.max(viewBox.scale, 1);
  viewBox.x = centre.x - size().w / 2 / viewBox.scale;
  viewBox.y = centre.y - size().h / 2 / viewBox.scale;
  applyView();
}
// The view: the part of the picture shown and the columns and rows whose
// centres are in it (-1 for none).
export function view_() {
  const w = size().w / viewBox.scale, h = size().h / viewBox.scale;
  const visible = { columns: [], rows: [] };
  if (current()) {
    for (let x = 0; x < current().info.columns; ++x) {
      const c = hexCentre(x, 0).x;
      if (c >= viewBox.x && c <= viewBox.x + w) visible.columns.push(x);
    }
    for (let y = 0; y < current().info.rows; ++y) {
      const c = hexCentre(0, y).y;
      if (c >= viewBox.y && c <= viewBox.y + h) visible.rows.push(y);
    }
  }
  return {
    scale: viewBox.scale, x: viewBox.x, y: viewBox.y, width: w, height: h,
    firstColumn: visible.columns.length ? visible.columns[0] : -1,
    lastColumn: visible.columns.length ? visible.columns[visible.columns.length - 1] : -1,
    firstRow: visible.rows.length ? visible.rows[0] : -1,
    lastRow: visible.rows.length ? visible.rows[visible.rows.length - 1] : -1,
  };
}
// To screen pixels in the view, from a point of the picture.
function toScreen(px, py) {
  return { x: (px - viewBox.x) * viewBox.scale, y: (py - viewBox.y) * viewBox.scale };
}

function drawRulers() {
  const top = $('ruler-top'), left = $('ruler-left');
  top.textContent = '';
  left.textContent = '';
  const v = view_();
  // Every column and row shown, or every n-th when they would crowd.
  const every = Math.max(1, Math.ceil(24 / (kColumnStep * viewBox.scale)));
  for (let x = Math.max(v.firstColumn, 0); x >= 0 && x <= v.lastColumn; ++x) {
    if (x % every) continue;
    const label = document.createElement('span');
    label.textContent = x;
    label.style.left = toScreen(hexCentre(x, 0).x, 0).x + 'px';
    top.appendChild(label);
  }
  const everyRow = Math.max(1, Math.ceil(14 / (kHexHeight * viewBox.scale)));
  for (let y = Math.max(v.firstRow, 0); y >= 0 && y <= v.lastRow; ++y) {
    if (y % everyRow) continue;
    const label = document.createElement('span');
    label.textContent = y;
    label.style.top = (toScreen(0, hexCentre(0, y).y).y - 16) + 'px';
    left.appendChild(label);
  }
}

// The overview: every hex a dot in its terrain's colour, and the view's
// frame. The dots are drawn once for a picture; after an edit, those of the
// hexes it changed.
let overviewImage = null, overviewScale;
export function forgetOverview() { overviewImage = null; }
function paintHexes(paint, list, bounds, scale) {
  for (const hex of list) {
    paint.fillStyle = fillOf(hex);
    const c = hexCentre(Number(hex.dataset.x), Number(hex.dataset.y));
    paint.fillRect((c.x - bounds.x - kHexWidth / 2) * scale, (c.y - bounds.y - kHexHeight / 2) * scale,
                   Math.max(kHexWidth * scale, 1), Math.max(kHexHeight * scale, 1));
  }
}
function drawOverview() {
  const canvas = $('overview');
  const context = canvas.getContext('2d');
  const bounds = mapBounds();
  const scale = Math.min(200 / bounds.width, 150 / bounds.height);
  const width = Math.max(1, Math.round(bounds.width * scale)), height = Math.max(1, Math.round(bounds.height * scale));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  overviewScale = scale;
  if (!overviewImage) {
    const picture = document.createElement('canvas');
    picture.width = canvas.width;
    picture.height = canvas.height;
    paintHexes(picture.getContext('2d'), hexes(), bounds, scale);
    overviewImage = picture;
  }
  context.clearRect(0, 0, canvas.width, canvas.height);
  context.drawImage(overviewImage, 0, 0);
  const v = view_();
  context.strokeStyle = '#e00000';
  context.lineWidth = 2;
  context.strokeRect((v.x - bounds.x) * scale, (v.y - bounds.y) * scale, v.width * scale, v.height * scale);
}
// After an edit: the dots of the hexes of these indexes drawn again.
export function redrawOverview(indexes) {
  if (!current()) return;
  if (overviewImage && indexes.length > 0) {
    const all = hexes();
    paintHexes(overviewImage.getContext('2d'), indexes.map((i) => all[i]), mapBounds(), overviewScale);
  }
  drawOverview();
}

// The wheel zooms about the pointer, in proportion to how far it turned:
// a mouse's notch (100 pixels, or 3 lines) by kZoomStep, a trackpad's
// small steps by as little.
const kWheelNotch = 100, kWheelLine = kWheelNotch / 3;
view.addEventListener('wheel', (event) => {
  if (!current()) return;
  event.preventDefault();
  const unit = event.deltaMode === 1 ? kWheelLine : event.deltaMode === 2 ? size().h : 1;
  const notches = Math.max(-5, Math.min(5, -event.deltaY * unit / kWheelNotch));
  if (notches === 0) return;
  const box = view.getBoundingClientRect();
  zoom(Math.pow(kZoomStep, notches), event.clientX - box.left, event.clientY - box.top);
}, { passive: false });
// A press or a drag on the overview puts the view's centre there.
let overviewDrag = false;
function moveToOverviewPoint(event) {
  const box = $('overview').getBoundingClientRect();
  const bounds = mapBounds();
  const px = bounds.x + (event.clientX - box.left) / overviewScale;
  const py = bounds.y + (event.clientY - box.top) / overviewScale;
  viewBox.x = px - size().w / 2 / viewBox.scale;
  viewBox.y = py - size().h / 2 / viewBox.scale;
  applyView();
}
$('overview').addEventListener('pointerdown', (event) => {
  if (!current()) return;
  overviewDrag = true;
  $('overview').setPointerCapture(event.pointerId);
  moveToOverviewPoint(event);
});
$('overview').addEventListener('pointermove', (event) => {
  if (current() && overviewDrag) moveToOverviewPoint(event);
});
for (const kind of ['pointerup', 'pointercancel']) {
  $('overview').addEventListener(kind, () => { overviewDrag = false; });
}
window.addEventListener('resize', applyView);
$('zoom-in').addEventListener('click', () => zoom(kZoomStep));
$('zoom-out').addEventListener('click', () => zoom(1 / kZoomStep));
$('fit').addEventListener('click', fit);
