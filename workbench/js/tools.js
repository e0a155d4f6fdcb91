// Selection and the tools: what a left drag on the map does (select,
// paint, road, pan), the hex under the pointer, the keys, the edit panel
// (the form, the palette, the repairs) and the edits themselves.
//
// Every edit is a step of the module's edit session (evkmap's EditSession):
// the page only says which hexes and values, and shows what the session
// then holds.
import { $ } from './dom.js';
import { current, hexInfo, palette, setFields, fill, paintHexes, road as roadStep, fix as fixStep,
         fixAll as fixAllStep, undo as undoStep, state, gesture, setHexes, flood, like, copyHexes,
         clearHexes, pasteAt, pastePlaces, moveHexes, movePlaces, revertHex, changes as changesOf } from './document.js';
import { hexElement, outline as drawOutline, fillOf } from './picture.js';
import { kZoomStep, zoom, fit, panBy, centreOn, view_ } from './view.js';

const view = $('view'), stage = $('stage');

// What a left drag does; the hexes selected (their indexes, y * W + x, in
// a set), the corner a rectangle is dragged from and the selection it
// adds to or takes from; and the palette's tile. The magic wand selects
// hexes by 'tile' or by 'terrain'.
let mode = 'select';
let chosen = new Set(), anchor = null, base = null, combine = 'replace';
let wandBy = 'tile';
let tile = null;
let hovered = null;
// A paste or a move waiting for the hex its region's corner goes on:
// {kind ('paste' or 'move'), hexes (a move's), at (the hex shown)}, or null.
let placing = null;

// After an edit that changed the map: the picture and the findings drawn
// again from the module's state (its JSON), the view kept.
let refresh = null;
export function connect(hooks) { refresh = hooks.refresh; }

// --- the pointer and the keys ---------------------------------------------
function readout(x, y) {
  const info = hexInfo(x, y);
  if (!info) return '';
  // As the hex line holds them, when it can be edited; else -1 is "not known".
  const values = ['TT1', 'TT2', 'TT3', 'PL', 'E2', 'E3']
    .map((key) => key + ' ' + (info.line ? info[key] : info[key] < 0 ? '-' : info[key])).join('  ');
  const roads = info.roads.map((road) => road.side + (road.road === 'meets' ? '' : ' (' + road.road + ')'));
  const here = current().info.findings.filter((finding) => finding.x === x && finding.y === y);
  return '(' + x + ', ' + y + ')  bmp ' + info.bmp + ' (tile ' + info.tile + ')  ' + info.terrain +
    (info.terrain_value >= 0 ? ' (tile map value ' + info.terrain_value + ')' : '') + '\n' +
    values + '\nRC ' + info.RC + (roads.length ? ': road ' + roads.join(', ') : '') +
    here.map((finding) => '\n' + finding.text).join('');
}
function hover(hex) {
  if (hex === hovered) return;
  hovered = hex;
  if (!hex) {
    drawOutline('hover', '');
    $('readout').textContent = '';
    return;
  }
  drawOutline('hover', hex.getAttribute('d'));
  $('readout').textContent = readout(Number(hex.dataset.x), Number(hex.dataset.y));
}
// The picture drawn again: no hex is under the pointer as far as the page
// knows.
export function forgetHover() { hovered = null; }
export function clearReadout() { $('readout').textContent = ''; }

// A drag on the map: a pan (the middle button, or the left one in the pan
// mode), a rectangle selected, a stroke painted or a road drawn.
let drag = null;
function hexAt(event) {
  const target = document.elementFromPoint(event.clientX, event.clientY);
  const hex = target && stage.contains(target) ? target.closest('[data-x]') : null;
  return hex && { x: Number(hex.dataset.x), y: Number(hex.dataset.y) };
}
view.addEventListener('pointerdown', (event) => {
  if (!current() || event.target.closest('#overview') || event.pointerType === 'touch') return;
  if (event.button !== 0 && event.button !== 1) return;
  const kind = event.button === 1 || mode === 'pan' ? 'pan' : mode;
  const at = hexAt(event);
  if (placing && event.button === 0) {
    if (at) place(at);
    return;
  }
  drag = { kind, x: event.clientX, y: event.clientY, moved: false, shift: event.shiftKey };
  if (event.button === 1) event.preventDefault();
  view.setPointerCapture(event.pointerId);
  // Shift adds to the selection, Ctrl (Cmd on a Mac) takes from it.
  combine = event.shiftKey ? 'add' : event.ctrlKey || event.metaKey ? 'remove' : 'replace';
  if (kind === 'select' && at) {
    anchor = at;
    base = combine === 'replace' ? new Set() : new Set(chosen);
    rectangleFromAnchor(at);
  } else if (kind === 'brush' && at) {
    base = null;
    if (combine === 'replace') chosen = new Set();
    brush(at);
  } else if (kind === 'wand' && at) {
    selectLike(at.x, at.y, wandBy, combine);
  } else if (kind === 'fill' && at) {
    if (tile === null) setEditMessage('choose a tile from the palette to fill with');
    else fillAt(at.x, at.y, tile);
  } else if (kind === 'paint' && at) {
    drag.stroke = [at];
    showStroke(drag.stroke);
  } else if (kind === 'road' && at) {
    drag.from = at;
    // The road drawn across many hexes: one step.
    gesture(1);
    drag.gesture = true;
  }
});
view.addEventListener('pointermove', (event) => {
  if (!current() || event.pointerType === 'touch') return;
  if (drag) {
    const dx = event.clientX - drag.x, dy = event.clientY - drag.y;
    if (!drag.moved && Math.abs(dx) + Math.abs(dy) <= 3) return;
    drag.moved = true;
    if (drag.kind === 'pan') {
      view.classList.add('dragging');
      panBy(dx, dy);
      drag.x = event.clientX;
      drag.y = event.clientY;
      return;
    }
    const at = hexAt(event);
    if (!at) return;
    if (drag.kind === 'select' && anchor) {
      rectangleFromAnchor(at);
    } else if (drag.kind === 'brush') {
      brush(at);
    } else if (drag.kind === 'paint' && drag.stroke &&
               !drag.stroke.some((h) => h.x === at.x && h.y === at.y)) {
      drag.stroke.push(at);
      showStroke(drag.stroke);
    } else if (drag.kind === 'road' && drag.from && (at.x !== drag.from.x || at.y !== drag.from.y)) {
      // Each hex entered: the road from the one before, added (or with
      // Shift held, taken away) on both sides.
      const outcome = road(drag.from.x, drag.from.y, at.x, at.y, !event.shiftKey);
      drag.from = outcome.refused ? drag.from : at;
    }
    return;
  }
  const target = document.elementFromPoint(event.clientX, event.clientY);
  hover(target && stage.contains(target) ? target.closest('[data-x]') : null);
  if (placing) {
    const at = hexAt(event);
    if (at && (!placing.at || at.x !== placing.at.x || at.y !== placing.at.y)) showPlacing(at);
  }
});
const endDrag = () => {
  if (drag && drag.gesture) gesture(0);
  if (drag && drag.kind === 'paint' && drag.stroke) {
    const stroke = drag.stroke;
    showStroke([]);
    if (tile === null) {
      setEditMessage('choose a tile from the palette to paint with');
    } else {
      paintStroke(tile, stroke);
    }
  }
  drag = null;
  view.classList.remove('dragging');
};
view.addEventListener('pointerup', endDrag);
view.addEventListener('pointercancel', endDrag);
// A drag whose pointer was taken away (the window left, say) ends too.
view.addEventListener('lostpointercapture', (event) => { if (event.pointerType !== 'touch') endDrag(); });
view.addEventListener('auxclick', (event) => event.preventDefault());
// No text selected and nothing dragged away by a drag on the map: the
// browser's drag of a selection would end the pointer's events.
view.addEventListener('mousedown', (event) => { if (!event.target.closest('input')) event.preventDefault(); });
view.addEventListener('dragstart', (event) => event.preventDefault());
view.addEventListener('pointerleave', () => { if (current() && !drag) hover(null); });
document.addEventListener('keydown', (event) => {
  if (!current()) return;
  const typing = event.target.tagName === 'INPUT' && event.target.type === 'text' ||
    event.target.tagName === 'TEXTAREA';
  if ((event.ctrlKey || event.metaKey) && (event.key === 'z' || event.key === 'Z' || event.key === 'y')) {
    if (typing) return;
    event.preventDefault();
    if (event.key === 'y' || event.shiftKey) redo(); else undo();
    return;
  }
  // Select all, copy, cut and paste (the paste's corner then follows the
  // pointer: a click puts it down, Escape cancels); save the EVK map file.
  const regionKeys = { a: () => selectAll(), c: () => copy(), x: () => cut(), v: () => startPlacing('paste'),
                       s: () => $('save-ekm').click() };
  if ((event.ctrlKey || event.metaKey) && !event.altKey && regionKeys[event.key.toLowerCase()]) {
    if (typing) return;
    event.preventDefault();
    runKey(regionKeys[event.key.toLowerCase()]);
    return;
  }
  if (event.target.tagName === 'INPUT' || event.ctrlKey || event.metaKey || event.altKey) return;
  const modeKeys = { s: 'select', b: 'brush', w: 'wand', f: 'fill', p: 'paint', r: 'road', h: 'pan' };
  if (modeKeys[event.key]) {
    setMode(modeKeys[event.key]);
    return;
  }
  if (event.key === 'm') {
    runKey(() => startPlacing('move'));
    return;
  }
  // The arrows move the hex cursor, with Shift held they pan; Enter edits
  // the cursor's hex in the form.
  const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  if (arrows[event.key] && !inControl(event.target)) {
    event.preventDefault();
    const [dx, dy] = arrows[event.key];
    if (event.shiftKey) panBy(-60 * dx, -60 * dy); else moveCursor(dx, dy);
    return;
  }
  if (event.key === 'Enter' && !inControl(event.target)) {
    event.preventDefault();
    editCursor();
    return;
  }
  const keys = {
    'Escape': () => { if (placing) stopPlacing(); else if (!$('keys').hidden) $('keys').hidden = true; else { anchor = null; select(); } },
    '+': () => zoom(kZoomStep), '=': () => zoom(kZoomStep), '-': () => zoom(1 / kZoomStep),
    '0': fit, '?': () => showKeys(), 'l': () => toggleBox('legend'), 'o': () => toggleBox('overview'),
    't': () => { $('show-marks').checked = !$('show-marks').checked; showMarks(); },
  };
  if (keys[event.key]) {
    event.preventDefault();
    keys[event.key]();
  }
});

// A control of its own takes its keys (a button, a list item of the findings).
function inControl(target) {
  return !!target.closest && !!target.closest('button, select, textarea, input, #findings li, #text-scroll, a');
}

// The hex cursor: the hex the keyboard is at, outlined.
let cursor = null;
export function cursorAt() { return cursor && { x: cursor.x, y: cursor.y }; }
function showCursor() {
  const hex = cursor && hexElement(cursor.x, cursor.y);
  drawOutline('cursor', hex ? hex.getAttribute('d') : '');
  if (hex) $('readout').textContent = readout(cursor.x, cursor.y);
}
export function forgetCursor() { cursor = null; }
function moveCursor(dx, dy) {
  const W = current().info.W, H = current().info.H;
  // It starts at the selection's corner, or at (0, 0).
  const s = selected();
  const from = cursor || (s ? { x: s.x0, y: s.y0 } : { x: 0, y: 0 });
  cursor = { x: Math.max(0, Math.min(W - 1, from.x + dx)), y: Math.max(0, Math.min(H - 1, from.y + dy)) };
  const v = view_();
  if (cursor.x < v.firstColumn || cursor.x > v.lastColumn || cursor.y < v.firstRow || cursor.y > v.lastRow) {
    centreOn(cursor.x, cursor.y);
  }
  showCursor();
}
function editCursor() {
  if (!cursor) moveCursor(0, 0);
  select(cursor.x, cursor.y);
  const first = $('field-bmp');
  if (first && !first.disabled) {
    first.focus();
    first.select();
  }
}
// Every key, in a list that `?` shows and hides.
function showKeys() { $('keys').hidden = !$('keys').hidden; if (!$('keys').hidden) $('keys-close').focus(); }
$('keys-close').addEventListener('click', () => { $('keys').hidden = true; view.focus(); });
$('show-keys').addEventListener('click', () => showKeys());
// The legend and the overview: shown or hidden, and moved from corner to
// corner.
const kCorners = ['top-right', 'top-left', 'bottom-left', 'bottom-right'];
function toggleBox(name) {
  const box = $('show-' + name);
  box.checked = !box.checked;
  $(name).hidden = !box.checked;
}
for (const name of ['legend', 'overview']) {
  $('show-' + name).addEventListener('change', () => { $(name).hidden = !$('show-' + name).checked; });
  $('move-' + name).addEventListener('click', () => {
    const element = $(name);
    const now = kCorners.find((corner) => element.classList.contains(corner)) ||
      (name === 'legend' ? 'top-right' : 'bottom-right');
    const next = kCorners[(kCorners.indexOf(now) + 1) % kCorners.length];
    element.classList.remove(...kCorners);
    element.classList.add(next);
  });
}

// The terrain marks (picture.js's decoration), shown or not.
function showMarks() { stage.classList.toggle('marks', $('show-marks').checked); }
$('show-marks').addEventListener('change', showMarks);
showMarks();

// Touch: one finger pans, two pinch to zoom about their midpoint.
const touches = new Map();
let pinch = null;
view.addEventListener('pointerdown', (event) => {
  if (event.pointerType !== 'touch' || !current()) return;
  touches.set(event.pointerId, { x: event.clientX, y: event.clientY });
  view.setPointerCapture(event.pointerId);
  pinch = touches.size === 2 ? pinchOf() : null;
}, true);
// The two fingers' distance and midpoint, in the view's pixels.
function pinchOf() {
  const [a, b] = [...touches.values()];
  const rect = view.getBoundingClientRect();
  return { apart: Math.hypot(a.x - b.x, a.y - b.y), mid: { x: (a.x + b.x) / 2 - rect.left, y: (a.y + b.y) / 2 - rect.top } };
}
view.addEventListener('pointermove', (event) => {
  if (event.pointerType !== 'touch' || !touches.has(event.pointerId)) return;
  const before = touches.get(event.pointerId);
  touches.set(event.pointerId, { x: event.clientX, y: event.clientY });
  if (touches.size === 1) {
    panBy(event.clientX - before.x, event.clientY - before.y);
    return;
  }
  const now = pinchOf();
  if (pinch && pinch.apart > 0 && now.apart > 0) {
    panBy(now.mid.x - pinch.mid.x, now.mid.y - pinch.mid.y);
    zoom(now.apart / pinch.apart, now.mid.x, now.mid.y);
  }
  pinch = now;
}, true);
const endTouch = (event) => {
  if (event.pointerType !== 'touch') return;
  touches.delete(event.pointerId);
  pinch = null;
};
view.addEventListener('pointerup', endTouch, true);
view.addEventListener('pointercancel', endTouch, true);

// --- editing ---------------------------------------------------------------
const kFormFields = ['bmp', 'TT1', 'TT2', 'TT3', 'PL', 'E2', 'E3', 'RC'];
const kSideShort = { 'north': 'N', 'north-east': 'NE', 'south-east': 'SE', 'south': 'S',
                     'south-west': 'SW', 'north-west': 'NW' };

export function setEditMessage(text) { $('edit-message').textContent = text; }
const kModes = ['select', 'brush', 'wand', 'fill', 'paint', 'road', 'pan'];
export function setMode(name) {
  if (!kModes.includes(name)) throw new Error('no mode ' + name + ': the modes are ' + kModes.join(' '));
  mode = name;
  for (const box of document.querySelectorAll('#modes input')) box.checked = box.value === name;
  for (const kind of kModes) view.classList.toggle('mode-' + kind, kind === name);
}
export function currentMode() { return mode; }
for (const box of document.querySelectorAll('#modes input')) {
  box.addEventListener('change', () => { if (box.checked) setMode(box.value); });
}
setMode('select');

// The outcome of one of the session's edits: refused with its message,
// or made (the picture and the findings follow).
// How long the last edit took: the module's step with the findings and
// the state after it, and the redraw of the picture and the lists.
const timing = { step: 0, redraw: 0 };
export function lastTiming() { return Object.assign({}, timing); }
function outcomeOf(json, state) {
  const outcome = JSON.parse(json);
  setEditMessage(outcome.refused ? outcome.message : '');
  if (outcome.changed) {
    const start = performance.now();
    refresh(state);
    timing.redraw = performance.now() - start;
  }
  return { refused: !!outcome.refused, changed: !!outcome.changed, message: outcome.message };
}
function needMap() {
  if (!current()) throw new Error('no map is open');
}
// The selection as the module takes it: the rectangle's corners when it
// is one, else its hexes ("x y x y ...").
function rectangle() {
  const s = selected();
  return s && s.hexes === (s.x1 - s.x0 + 1) * (s.y1 - s.y0 + 1) ? [s.x0, s.y0, s.x1, s.y1] : null;
}
function hexList() {
  if (chosen.size === 0) throw new Error('no hex is selected');
  return selectedHexes().map((h) => h.x + ' ' + h.y).join(' ');
}

// A map read anew: no hex is selected, and no corner kept.
export function clearSelection() {
  chosen = new Set();
  anchor = null;
  cursor = null;
  stopPlacing();
}
function clamp(v, n) { return Math.max(0, Math.min(n - 1, Math.round(Number(v)))); }
function rectangleSet(x0, y0, x1, y1) {
  const W = current().info.W, H = current().info.H;
  const set = new Set();
  const ax = clamp(x0, W), ay = clamp(y0, H);
  const bx = clamp(x1 === undefined ? x0 : x1, W), by = clamp(y1 === undefined ? y0 : y1, H);
  for (let y = Math.min(ay, by); y <= Math.max(ay, by); ++y) {
    for (let x = Math.min(ax, bx); x <= Math.max(ax, bx); ++x) set.add(y * W + x);
  }
  return set;
}
function combined(now, set, how) {
  if (how === 'replace') return set;
  const result = new Set(now);
  for (const k of set) if (how === 'add') result.add(k); else result.delete(k);
  return result;
}
function rectangleFromAnchor(at) {
  chosen = combined(base, rectangleSet(anchor.x, anchor.y, at.x, at.y), combine);
  showSelection();
}
function brush(at) {
  const k = at.y * current().info.W + at.x;
  if (combine === 'remove') chosen.delete(k); else chosen.add(k);
  showSelection();
}
// Selects the hexes from (x0, y0) to (x1, y1) (one hex without x1, y1;
// none without arguments); gives the selection (see selected).
export function select(x0, y0, x1, y1) {
  needMap();
  chosen = x0 === undefined ? new Set() : rectangleSet(x0, y0, x1, y1);
  showSelection();
  return selected();
}
export function selectAdd(x0, y0, x1, y1) {
  needMap();
  chosen = combined(chosen, rectangleSet(x0, y0, x1, y1), 'add');
  showSelection();
  return selected();
}
export function selectRemove(x0, y0, x1, y1) {
  needMap();
  chosen = combined(chosen, rectangleSet(x0, y0, x1, y1), 'remove');
  showSelection();
  return selected();
}
// Every hex of the tile or of the terrain of (x, y), as the module finds
// them (a magic wand).
export function selectLike(x, y, by, how) {
  needMap();
  if (by !== 'tile' && by !== 'terrain') throw new Error("selectLike takes 'tile' or 'terrain'");
  const W = current().info.W;
  const set = new Set(like(Number(x), Number(y), by === 'terrain').map(([hx, hy]) => hy * W + hx));
  chosen = combined(chosen, set, how || 'replace');
  showSelection();
  return selected();
}
export function selectAll() {
  needMap();
  return select(0, 0, current().info.W - 1, current().info.H - 1);
}
export function setWandBy(by) { wandBy = by === 'terrain' ? 'terrain' : 'tile'; }
// The selection: the rectangle around it ({x0, y0, x1, y1}) and the number
// of its hexes, or null when none is selected.
export function selected() {
  if (chosen.size === 0 || !current()) return null;
  const W = current().info.W;
  let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
  for (const k of chosen) {
    const x = k % W, y = Math.floor(k / W);
    x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
  }
  return { x0, y0, x1, y1, hexes: chosen.size };
}
// The selected hexes, [[x, y], ...] row by row.
export function selectionHexes() { return selectedHexes().map((h) => [h.x, h.y]); }
function outline(hexes) {
  return hexes.map((h) => { const e = hexElement(h.x, h.y); return e ? e.getAttribute('d') : ''; }).join('');
}
function selectedHexes() {
  if (!current()) return [];
  const W = current().info.W;
  return [...chosen].sort((a, b) => a - b).map((k) => ({ x: k % W, y: Math.floor(k / W) }));
}
function showStroke(hexes) {
  if (current()) drawOutline('stroke', outline(hexes));
}
// Told of every selection shown (the text view follows it).
const selectionListeners = [];
export function onSelection(listen) { selectionListeners.push(listen); }
function showSelection() {
  if (!current()) return;
  const s = selected();
  for (const listen of selectionListeners) listen(s);
  drawOutline('selection', s ? outline(selectedHexes()) : '');
  const whole = s && rectangle();
  $('selection').textContent = !s ? 'Click a hex to select it; shift-click or drag for a rectangle.'
    : s.hexes === 1 ? 'Selected: (' + s.x0 + ', ' + s.y0 + ')'
    : whole ? 'Selected: (' + s.x0 + ', ' + s.y0 + ') to (' + s.x1 + ', ' + s.y1 + '), ' + s.hexes + ' hexes'
    : 'Selected: ' + s.hexes + ' hexes within (' + s.x0 + ', ' + s.y0 + ') to (' + s.x1 + ', ' + s.y1 + ')';
  $('selection-count').textContent = (s ? s.hexes : 0) + ' selected';
  showForm();
}

// --- regions: copy, cut, paste, move ------------------------------------------
// A key's action: what it refuses is said, not thrown.
function runKey(action) {
  try {
    action();
  } catch (error) {
    setEditMessage(String(error.message || error));
  }
}
export function copy() {
  needMap();
  const copied = copyHexes(hexList());
  setEditMessage(copied.refused ? copied.message : copied.hexes + (copied.hexes === 1 ? ' hex' : ' hexes') + ' copied');
  return { refused: !!copied.refused, hexes: copied.hexes, message: copied.message };
}
export function cut() {
  const copied = copy();
  if (copied.refused) return copied;
  const outcome = timed(() => clearHexes(hexList()));
  if (!outcome.refused) setEditMessage(copied.hexes + (copied.hexes === 1 ? ' hex' : ' hexes') + ' cut' +
                                       (outcome.message ? '; ' + outcome.message : ''));
  return outcome;
}
// The outcome of a paste or move: with the roads cut at the region's edge
// and the hexes that fell off the map, said in the page.
function regionOutcome(run) {
  const json = run();
  const outcome = timed(() => json);
  const told = JSON.parse(json);
  outcome.cut = told.cut;
  outcome.clipped = told.clipped;
  setEditMessage(outcome.message);
  return outcome;
}
export function paste(x, y) {
  needMap();
  stopPlacing();
  return regionOutcome(() => pasteAt(Number(x), Number(y)));
}
export function move(x, y) {
  needMap();
  const hexes = hexList();
  stopPlacing();
  const outcome = regionOutcome(() => moveHexes(hexes, Number(x), Number(y)));
  // The selection follows the hexes moved.
  if (outcome.changed) {
    const W = current().info.W;
    chosen = new Set(movePlaces(hexes, Number(x), Number(y)).map(([hx, hy]) => hy * W + hx));
    showSelection();
  }
  return outcome;
}
export function revert(x, y) {
  needMap();
  return timed(() => revertHex(Number(x), Number(y)));
}
// A paste (of what was copied) or a move (of the selection) whose corner
// follows the pointer until a click puts it down.
function startPlacing(kind) {
  needMap();
  if (kind === 'move') {
    placing = { kind, hexes: hexList(), at: null };
  } else {
    placing = { kind, at: null };
  }
  view.classList.add('placing');
  setEditMessage((kind === 'move' ? 'Move' : 'Paste') + ': click the hex for the region\'s top-left corner; Escape cancels');
  if (hovered) showPlacing({ x: Number(hovered.dataset.x), y: Number(hovered.dataset.y) });
}
function showPlacing(at) {
  placing.at = at;
  const places = placing.kind === 'move' ? movePlaces(placing.hexes, at.x, at.y) : pastePlaces(at.x, at.y);
  drawOutline('stroke', outline(places.map(([x, y]) => ({ x, y }))));
}
function stopPlacing() {
  if (!placing) return;
  placing = null;
  view.classList.remove('placing');
  showStroke([]);
  setEditMessage('');
}
function place(at) {
  const kind = placing.kind;
  if (kind === 'move') move(at.x, at.y); else paste(at.x, at.y);
}
export function placingNow() { return placing && { kind: placing.kind, at: placing.at }; }

// The form: each field's value where the selected hexes agree on it,
// empty where they differ; RC's road directions as six toggles.
function showForm() {
  const fields = $('fields'), toggles = $('road-toggles');
  const edit = current().info.edit;
  if (!fields.childElementCount) {
    for (const name of kFormFields) {
      const label = document.createElement('label');
      label.textContent = name;
      label.htmlFor = 'field-' + name;
      const input = document.createElement('input');
      input.id = 'field-' + name;
      input.name = name;
      input.addEventListener('input', () => {
        input.classList.add('changed');
        input.classList.remove('refused');
        if (name === 'RC') showToggles();
      });
      fields.append(label, input);
    }
  }
  for (const range of edit.ranges) {
    const input = $('field-' + range.name);
    input.title = range.name + ': ' + range.lowest + ' to ' + range.highest;
    input.placeholder = range.lowest + '..' + range.highest;
  }
  const hexes = selectedHexes();
  const lines = hexes.length <= 6400 ? hexes.map((h) => hexInfo(h.x, h.y)).filter((i) => i && i.line) : [];
  const usable = edit.editable && lines.length === hexes.length && hexes.length > 0;
  const common = kFormFields.map((name) => {
    const i = edit.ranges.findIndex((range) => range.name === name);
    const values = new Set(lines.map((info) => info.line[i]));
    return values.size === 1 ? String(values.values().next().value) : '';
  });
  kFormFields.forEach((name, i) => {
    const input = $('field-' + name);
    input.value = usable ? common[i] : '';
    input.dataset.shown = input.value;
    input.classList.remove('changed', 'refused');
    input.disabled = !usable;
    if (usable && common[i] === '') input.placeholder = 'differ';
  });
  if (!toggles.childElementCount && lines.length) {
    for (const side of lines[0].sides) {
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.dataset.bit = side.bit;
      box.id = 'road-' + kSideShort[side.side];
      box.addEventListener('change', () => {
        const rc = $('field-RC');
        const value = Number(rc.value) || 0;
        rc.value = String(box.checked ? value | side.bit : value & ~side.bit);
        rc.classList.add('changed');
      });
      label.append(box, ' ' + kSideShort[side.side]);
      label.title = 'RC bit ' + side.bit + ': a road toward the ' + side.side;
      toggles.appendChild(label);
    }
  }
  showToggles();
  $('apply').disabled = !usable;
  $('fill').disabled = !usable || tile === null;
}
function showToggles() {
  const rc = $('field-RC');
  const known = !rc.disabled && /^\d+$/.test(rc.value.trim());
  for (const box of document.querySelectorAll('#road-toggles input')) {
    box.disabled = !known;
    box.checked = known && (Number(rc.value) & Number(box.dataset.bit)) !== 0;
  }
}
// Enter in a field sets the form, whatever the browser makes of it.
$('hex-form').addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && event.target.tagName === 'INPUT' && event.target.type !== 'checkbox') {
    event.preventDefault();
    $('hex-form').requestSubmit();
  }
});
$('hex-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const fields = {};
  for (const name of kFormFields) {
    const input = $('field-' + name);
    if (input.value.trim() !== input.dataset.shown) fields[name] = input.value.trim();
  }
  if (Object.keys(fields).length === 0) return;
  const outcome = set(fields);
  if (outcome.refused) {
    const refused = kFormFields.find((name) => outcome.message.startsWith(name + ' '));
    if (refused) $('field-' + refused).classList.add('refused');
  }
});

// The palette, made anew only when the tiles it offers changed; each
// button in the colour of its terrain on the map.
let shownPalette = null;
function showPalette() {
  const box = $('palette');
  const tiles = palette();
  const key = JSON.stringify(tiles);
  if (key === shownPalette && box.firstChild) return;
  shownPalette = key;
  box.textContent = '';
  for (const entry of tiles) {
    const button = document.createElement('button');
    button.textContent = entry.bmp;
    if (entry.terrain) {
      const name = document.createElement('span');
      name.className = 'terrain-name';
      name.textContent = entry.terrain;
      button.append(document.createElement('br'), name);
    }
    button.dataset.bmp = entry.bmp;
    button.setAttribute('aria-label', 'tile ' + entry.bmp + (entry.terrain ? ', ' + entry.terrain : ''));
    button.title = 'tile ' + entry.bmp + (entry.used ? ', on ' + entry.used + ' hexes' : ', not on the map') +
      (entry.entry ? '; mapset.txt: TT1 ' + entry.TT1 + ' TT2 ' + entry.TT2 + ' TT3 ' + entry.TT3 +
                     ' PL ' + entry.PL + ' E2 ' + entry.E2 + ' E3 ' + entry.E3 : '');
    // In the colour of its terrain on the map, where a hex has it.
    const hex = hexElement(entry.x, entry.y);
    if (hex) button.style.background = fillOf(hex);
    if (entry.bmp === tile) button.className = 'chosen';
    button.addEventListener('click', () => chooseTile(entry.bmp));
    box.appendChild(button);
  }
}
export function chooseTile(bmp) {
  tile = bmp;
  for (const button of document.querySelectorAll('#palette button')) {
    button.classList.toggle('chosen', Number(button.dataset.bmp) === bmp);
  }
  $('fill').disabled = chosen.size === 0 || !current().info.edit.editable;
}
export function currentTile() { return tile; }
$('fill').addEventListener('click', () => { if (tile !== null) paint(tile); });

function showFixes() {
  const fixes = current().info.edit.fixes;
  const list = $('fix-list');
  list.textContent = '';
  const answered = new Set(current().info.findings.map((finding) => finding.fix));
  fixes.forEach((fixed, i) => {
    if (answered.has(i)) return;  // its finding has the button
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.textContent = 'Fix';
    button.setAttribute('aria-label', 'Fix line ' + fixed.line + ': ' + fixed.what);
    button.addEventListener('click', () => fix(i));
    item.append('line ' + fixed.line + ': ' + fixed.what + ' [' + fixed.check + '] ', button);
    list.appendChild(item);
  });
  $('fix-all').disabled = fixes.length === 0;
}
$('fix-all').addEventListener('click', () => fixAll());

// The edit panel and the undo buttons, from the module's state.
export function showEditing() {
  const edit = current().info.edit;
  $('edit').hidden = false;
  $('edit-why').textContent = edit.editable ? '' : edit.why;
  $('undo').disabled = edit.undo === 0;
  $('redo').disabled = edit.redo === 0;
  const W = current().info.W, hexCount = W * current().info.H;
  if ([...chosen].some((k) => k >= hexCount)) chosen = new Set();
  showPalette();
  showSelection();
  showFixes();
  showChanges();
}

// The hexes changed since the map was opened, as evkmap diff finds them:
// marked and listed while the toggle is on, each with a button to revert it.
function showChanges() {
  const list = $('changes-list');
  list.textContent = '';
  if (!$('show-changes').checked || !current().info.edit.name) {
    drawOutline('changed', '');
    return;
  }
  const told = changesOf();
  drawOutline('changed', outline(told.marked.map(([x, y]) => ({ x, y }))));
  const lines = told.lines.split('\n').filter((line) => line !== '');
  for (const line of lines) {
    const item = document.createElement('li');
    item.textContent = line;
    const at = /\((\d+), (\d+)\)/.exec(line);
    if (at) {
      const button = document.createElement('button');
      button.textContent = 'Revert';
      button.setAttribute('aria-label', 'Revert hex (' + at[1] + ', ' + at[2] + ')');
      button.addEventListener('click', () => revert(Number(at[1]), Number(at[2])));
      item.append(' ', button);
    }
    list.appendChild(item);
  }
}
$('show-changes').addEventListener('change', () => { if (current()) showChanges(); });

// The edits, each one step of the session.
function timed(run) {
  const start = performance.now();
  const json = run();
  const after = state();
  timing.step = performance.now() - start;
  return outcomeOf(json, after);
}
export function set(fields) {
  needMap();
  const values = current().info.edit.ranges.map((range) => {
    const key = Object.keys(fields).find((k) => k.toLowerCase() === range.name.toLowerCase());
    // The module takes the values apart at tabs: a value's own blanks stay
    // in it, so that a refusal quotes what was typed.
    const value = key === undefined ? '' : String(fields[key]).trim().replace(/[\t\n\r]/g, ' ');
    return value === '' ? '-' : value;
  });
  for (const key of Object.keys(fields)) {
    if (!current().info.edit.ranges.some((range) => range.name.toLowerCase() === key.toLowerCase())) {
      throw new Error('no field ' + key + ': the fields are ' + kFormFields.join(' '));
    }
  }
  const corners = rectangle();
  return timed(() => (corners ? setFields(...corners, values.join('\t')) : setHexes(values.join('\t'), hexList())));
}
export function paint(bmp) {
  needMap();
  const corners = rectangle();
  return timed(() => (corners ? fill(...corners, Number(bmp)) : paintHexes(Number(bmp), hexList())));
}
// Flood fill: the hexes joined to (x, y) through hexes of its tile take
// tile `bmp`, one step.
export function fillAt(x, y, bmp) {
  needMap();
  return timed(() => flood(Number(x), Number(y), Number(bmp)));
}
export function paintStroke(bmp, hexes) {
  needMap();
  return timed(() => paintHexes(Number(bmp), hexes.map((h) => h.x + ' ' + h.y).join(' ')));
}
export function road(x0, y0, x1, y1, on) {
  needMap();
  return timed(() => roadStep(x0, y0, x1, y1, on === false ? 0 : 1));
}
export function fix(index) {
  needMap();
  return timed(() => fixStep(index));
}
export function fixAll() {
  needMap();
  const outcome = timed(() => fixAllStep());
  // What is left, when something is.
  if (!outcome.refused && / left, /.test(outcome.message)) setEditMessage(outcome.message);
  return outcome;
}
// Any other step of the session (`run` gives its outcome's JSON), as the
// edits above are made.
export function stepOf(run) {
  needMap();
  return timed(run);
}
export function undo() {
  needMap();
  return timed(() => undoStep(0));
}
export function redo() {
  needMap();
  return timed(() => undoStep(1));
}
$('undo').addEventListener('click', () => undo());
$('redo').addEventListener('click', () => redo());

// The region tools' buttons.
$('select-all').addEventListener('click', () => runKey(selectAll));
$('select-none').addEventListener('click', () => runKey(() => select()));
$('wand-by').addEventListener('change', () => setWandBy($('wand-by').value));
$('copy').addEventListener('click', () => runKey(copy));
$('cut').addEventListener('click', () => runKey(cut));
$('paste').addEventListener('click', () => runKey(() => startPlacing('paste')));
$('move').addEventListener('click', () => runKey(() => startPlacing('move')));
