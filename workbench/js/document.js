// The document: the module (workbench_exports.cc) and the map open in it.
// Every call into the module is made here; the module reads, checks, draws
// and converts, the page itself none of it.
/* global EvkWorkbenchModule */  // Emscripten's loader, the script before the page's
import { fromBase64 } from './dom.js';

const decoder = new TextDecoder();

let module = null;

// Why the module cannot run: what the page says instead of showing maps.
class NoModule extends Error {}
function startModule() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    return Promise.reject(new NoModule('This page needs WebAssembly, which this browser has turned off.'));
  }
  let wasmBinary = null;
  try {
    wasmBinary = fromBase64(window.evkWorkbenchModule);
  } catch {
    // as damaged, below
  }
  if (!wasmBinary || !WebAssembly.validate(wasmBinary)) {
    return Promise.reject(new NoModule('This page needs WebAssembly, and the module in it is damaged: ' +
                                       'the page was changed or cut short since it was made.'));
  }
  const failed = (why) => new NoModule('This page needs WebAssembly, and its module failed to load (' +
                                       why + ').');
  return new Promise((resolve, reject) => {
    let factory;
    try {
      factory = EvkWorkbenchModule({
        wasmBinary, print: () => {}, printErr: () => {},
        onAbort: (why) => reject(failed(why)),
      });
    } catch (error) {
      reject(failed(error));
      return;
    }
    factory.then(resolve, (error) => reject(failed(error)));
  });
}
// Resolves once the module is running; rejects with a NoModule when it
// cannot run.
export const ready = startModule().then((m) => { module = m; });

// --- the module's functions --------------------------------------------
function resultBytes(pointer) {
  return module.HEAPU8.slice(pointer, pointer + module._evk_wb_result_size());
}
function resultText(pointer) {
  return decoder.decode(module.HEAPU8.subarray(pointer, pointer + module._evk_wb_result_size()));
}
function call(name, types, args) {
  return module.ccall(name, 'number', types, args);
}
// Puts a file into the module's in-memory file system, where the module
// reads it as the programs read a file on the disk. The bytes stay on the
// JavaScript side of it, so a huge file does not fill the module's memory.
export function putFile(path, bytes) {
  const folder = path.slice(0, path.lastIndexOf('/'));
  try {
    module.FS.mkdirTree(folder);
    module.FS.writeFile(path, bytes);
    return true;
  } catch {
    return false;
  }
}

// --- the map open ------------------------------------------------------------
// {entry ({folder, name}), info (evk_wb_open's, then evk_wb_state's after
// each edit), saved (the bytes a save last wrote of it)}, or null.
let shown = null;
export function current() { return shown; }
// The map shown now, with the module's state of it; what a save wrote of
// it is kept while it is the same map.
export function setCurrent(entry, info) {
  if (shown && shown.entry === entry) {
    shown.info = info;
  } else {
    shown = { entry, info, saved: undefined };
  }
}
export function markSaved(bytes) {
  shown.saved = bytes;
  if (sameBytes(bytes, text())) module._evk_wb_saved_shown();
}

// Reads and checks a map: the module's state of it.
export function openMap(folder, name) {
  return JSON.parse(resultText(call('evk_wb_open', ['string', 'string'], [folder, name])));
}
export function state() { return resultText(module._evk_wb_state()); }
// The map's picture: `marked` 1 with the page's marks, 0 the SVG file
// `evkmap render` writes.
export function svg(marked) { return resultText(module._evk_wb_svg(marked)); }
export function palette() { return JSON.parse(resultText(module._evk_wb_palette())); }
export function hexInfo(x, y) {
  if (!shown) return null;
  const info = JSON.parse(resultText(call('evk_wb_hex', ['number', 'number'], [x, y])));
  return info.text === undefined ? null : info;
}

// The edits, each one step of the module's edit session: the outcome's JSON.
export function setFields(x0, y0, x1, y1, values) {
  return resultText(call('evk_wb_set', ['number', 'number', 'number', 'number', 'string'],
                         [x0, y0, x1, y1, values]));
}
export function fill(x0, y0, x1, y1, bmp) {
  return resultText(call('evk_wb_fill', ['number', 'number', 'number', 'number', 'number'],
                         [x0, y0, x1, y1, bmp]));
}
export function paintHexes(bmp, hexes) {
  return resultText(call('evk_wb_paint', ['number', 'string'], [bmp, hexes]));
}
// The edits of one gesture (a road drawn across many hexes) made one step:
// begun with 1, ended with 0.
export function gesture(begin) { call('evk_wb_gesture', ['number'], [begin]); }
export function setHexes(values, hexes) {
  return resultText(call('evk_wb_set_hexes', ['string', 'string'], [values, hexes]));
}
// Flood fill from (x, y); every hex like (x, y), by tile or by terrain:
// [[x, y], ...].
export function flood(x, y, bmp) {
  return resultText(call('evk_wb_flood', ['number', 'number', 'number'], [x, y, bmp]));
}
function pairs(list) {
  const hexes = [];
  for (let i = 0; i + 1 < list.length; i += 2) hexes.push([list[i], list[i + 1]]);
  return hexes;
}
export function like(x, y, byTerrain) {
  return pairs(JSON.parse(resultText(call('evk_wb_like', ['number', 'number', 'number'],
                                          [x, y, byTerrain ? 1 : 0]))));
}
// A region copied (of any map open in the page), cleared, pasted with its
// corner on (x, y), moved; where a paste there would write.
export function copyHexes(hexes) {
  return JSON.parse(resultText(call('evk_wb_copy', ['string'], [hexes])));
}
export function clearHexes(hexes) { return resultText(call('evk_wb_clear', ['string'], [hexes])); }
export function pasteAt(x, y) {
  return resultText(call('evk_wb_paste', ['number', 'number'], [x, y]));
}
export function pastePlaces(x, y) {
  return pairs(JSON.parse(resultText(call('evk_wb_paste_hexes', ['number', 'number'], [x, y]))));
}
export function movePlaces(hexes, x, y) {
  return pairs(JSON.parse(resultText(call('evk_wb_move_places', ['string', 'number', 'number'],
                                          [hexes, x, y]))));
}
export function moveHexes(hexes, x, y) {
  return resultText(call('evk_wb_move', ['string', 'number', 'number'], [hexes, x, y]));
}
export function revertHex(x, y) {
  return resultText(call('evk_wb_revert', ['number', 'number'], [x, y]));
}
// evkmap diff's lines for the map as opened against the map as it stands:
// {lines (the text), marked ([[x, y], ...], the hexes that differ)}.
export function changes() {
  const told = JSON.parse(resultText(module._evk_wb_changes()));
  return { lines: told.lines, marked: pairs(told.marked) };
}
// The picture evkmap render writes of the map as it stands: PNG or SVG bytes.
export function image(png) { return resultBytes(call('evk_wb_image', ['number'], [png ? 1 : 0])); }
export function road(x0, y0, x1, y1, on) {
  return resultText(call('evk_wb_road', ['number', 'number', 'number', 'number', 'number'],
                         [x0, y0, x1, y1, on]));
}
export function fix(index) { return resultText(call('evk_wb_fix', ['number'], [index])); }
export function fixAll() { return resultText(module._evk_wb_fix_all()); }
export function undo(forward) { return resultText(call('evk_wb_undo', ['number'], [forward])); }

// The EVK map file as the edit session holds it.
export function text() {
  return shown ? resultBytes(module._evk_wb_text()) : new Uint8Array();
}
function sameBytes(a, b) {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}
// Whether the map shown has edits that no save wrote.
export function unsaved() {
  if (!shown || !shown.info.edit.name) return false;
  return shown.saved ? !sameBytes(text(), shown.saved) : shown.info.edit.unsaved === 1;
}

// evkin ('ekm') or evkout (else) run for map number `nn`: {status, printed,
// folder, files (names)}; and a file of the module's file system.
export function runProgram(kind, nn) {
  return JSON.parse(resultText(call(kind === 'ekm' ? 'evk_wb_evkin' : 'evk_wb_evkout',
                                    ['string'], [String(nn)])));
}
// The bytes of the module's memory (which grows, and never shrinks).
export function moduleMemory() { return module ? module.HEAPU8.length : 0; }
export function readFile(path) { return resultBytes(call('evk_wb_read', ['string'], [path])); }

// --- a folder of maps (the module's folder functions) ------------------------
// The maps of a folder at a glance: evk_wb_folder's JSON; `shown` the name
// the folder is reported by.
export function folderState(folder, shown) {
  return JSON.parse(resultText(call('evk_wb_folder', ['string', 'string'], [folder, shown])));
}
// The small picture of a map of the folder last given: PNG bytes.
export function thumbnail(folder, name) {
  return resultBytes(call('evk_wb_thumbnail', ['string', 'string'], [folder, name]));
}
// Two maps compared as `evkmap diff A B` compares them, each {folder, name,
// opened (true: as the file opened, else as it stands)}: {lines, status,
// marked}; and the picture of either side of it.
export function compareMaps(a, b) {
  return JSON.parse(resultText(call('evk_wb_compare',
    ['string', 'string', 'number', 'string', 'string', 'number'],
    [a.folder, a.name, a.opened ? 1 : 0, b.folder, b.name, b.opened ? 1 : 0])));
}
export function comparedSvg(side) { return resultText(call('evk_wb_compared_svg', ['number'], [side])); }
// One side of a pair brought up to date ('pg': evkout, 'ekm': evkin), in the
// folder: {program, status, printed, written}.
export function updatePair(folder, name, kind) {
  return JSON.parse(resultText(call('evk_wb_update', ['string', 'string', 'string'],
                                    [folder, name, kind])));
}
export function forgetEdits(folder, name) {
  call('evk_wb_forget', ['string', 'string'], [folder, name]);
}
// The files of every changed map of the folder, gathered for one save:
// {folder, files, printed, status}; their ZIP archive; and the save done.
export function gatherChanged(folder, ekm, pg, updated) {
  return JSON.parse(resultText(call('evk_wb_gather', ['string', 'number', 'number', 'string'],
                                    [folder, ekm ? 1 : 0, pg ? 1 : 0, updated.join('\n')])));
}
export function zipOf(folder) { return resultBytes(call('evk_wb_zip', ['string'], [folder])); }
export function markAllSaved(folder) { call('evk_wb_saved', ['string'], [folder]); }
// The number of maps with edits that no save wrote, the one shown and those kept.
export function changedMaps() { return module._evk_wb_changed_maps(); }
// --- the text view: the session's lines, as bytes ---------------------------
// A line's bytes as a string of the character codes 0 to 255, one for
// each byte, so that no byte is changed or lost on the way to the page and
// back (bytes that are no UTF-8 included).
function asCodes(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return text;
}
// The bytes of a text: a character code below 256 is that byte, any other
// character its UTF-8 bytes.
export function bytesOf(text) {
  const plain = new Uint8Array(text.length);
  let i = 0;
  for (; i < text.length; ++i) {
    const code = text.charCodeAt(i);
    if (code > 255) break;
    plain[i] = code;
  }
  if (i === text.length) return plain;
  const bytes = Array.from(plain.subarray(0, i));
  const encoder = new TextEncoder();
  for (const c of text.slice(i)) {
    const code = c.codePointAt(0);
    if (code < 256) bytes.push(code); else bytes.push(...encoder.encode(c));
  }
  return Uint8Array.from(bytes);
}
export function lineCount() { return shown ? module._evk_wb_line_count() : 0; }
// Lines `from` to `from + count - 1`, each without its line feed (a CR
// before it kept), as asCodes gives them.
export function lines(from, count) {
  if (!shown) return [];
  const text = asCodes(resultBytes(call('evk_wb_lines', ['number', 'number'], [from, count])));
  const list = text.split('\n');
  if (list[list.length - 1] === '') list.pop();
  return list;
}
// Replaces those lines with `text` (a string as bytesOf takes it, lines
// parted by line feeds): the outcome's JSON.
export function setLines(from, count, text) {
  const path = '/edit/lines';
  if (!putFile(path, bytesOf(text))) return JSON.stringify({ refused: 1, changed: 0, message: 'the text could not be handed on' });
  return resultText(call('evk_wb_set_lines', ['number', 'number', 'string'], [from, count, path]));
}
export function hexLines() { return JSON.parse(resultText(module._evk_wb_hex_lines())); }
export function places(index) {
  return JSON.parse(resultText(call('evk_wb_places', ['number'], [index])));
}
export function choose(index, k) {
  return resultText(call('evk_wb_choose', ['number', 'number'], [index, k]));
}
