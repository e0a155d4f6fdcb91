// The workbench page: drives the module's functions (workbench_exports.cc)
// and shows what they give. It reads, checks, draws and converts nothing
// itself: the map's picture is the SVG of `evkmap render`, the findings are
// the lines of `evkmap check`, the saved files are what evkin and evkout
// write. window.evkWorkbench is the interface the controls use, for tests
// and the browser's console as well.
//
// This module wires the others: showing a map, and drawing it again after
// an edit, go through all of them.
import { current, setCurrent, openMap, state, svg, hexInfo, text, unsaved, forgetEdits, changes,
         image } from './document.js';
import { updatePicture, showPicture, showLegend, outline, hexes } from './picture.js';
import { applyView, fit, zoom, centreOn, view_, forgetOverview, redrawOverview } from './view.js';
import { connect as connectTools, forgetHover, clearReadout, clearSelection, setEditMessage,
         showEditing, select, selected, set, paint, paintStroke, road, fix, fixAll, undo, redo,
         setMode, currentMode, chooseTile, currentTile, lastTiming, selectAdd, selectRemove,
         selectLike, selectAll, selectionHexes, fillAt, copy, cut, paste, move, revert }
  from './tools.js';
import { setStatus, addMessages, showFindings, reportLines, forgetFinding } from './panels.js';
import { connect as connectFiles, open, mapList, mapAt, showMapList, takeMapNumber, showSaving,
         preload, save, showWithoutModule, download } from './files.js';
import { ready as moduleReady, moduleMemory } from './document.js';
import { connect as connectFolder, folderShown, folderEntries, folderChanged, openByName,
         compareNames, update, saveAllZip, saveAllIntoFolder, showFolderView } from './folder.js';
import { showText, linesOf, replaceLines, placesOf, chooseOf } from './text.js';

const decoder = new TextDecoder();

// Shows a map, or says why it cannot: what was shown before stays.
// Within one folder the edits of each map are kept (Save all saves them);
// a map of another opening asks before they are dropped.
function show(entry) {
  const before = current() && current().entry;
  if (before && entry !== before && entry.folder !== before.folder && unsaved()) {
    if (!window.confirm(before.name + ' has edits not saved. Open ' + entry.name +
                        ' and drop them?')) {
      return;
    }
    forgetEdits(before.folder, before.name);
    folderChanged();
  }
  try {
    showMap(entry);
  } catch (error) {
    addMessages(entry.name + ': cannot be shown: ' + error + '\n');
    setStatus(entry.name + ' cannot be shown');
  }
}

// Reads and checks the map, and shows its picture and findings.
function showMap(entry) {
  const info = openMap(entry.folder, entry.name);
  clearSelection();
  draw(entry, info);
  setEditMessage('');
  takeMapNumber(entry.name);
  setStatus(entry.name + ': ' + info.W + ' x ' + info.H + ' hexes' +
            (info.hexes !== info.W * info.H ? ', ' + info.hexes + ' of them read' : ''));
  fit();
}

// Draws the map's picture and lists its findings, from the module's state;
// `again`: the same map after an edit.
function draw(entry, info, again) {
  const picture = svg(1);
  const updated = again ? updatePicture(picture) : null;
  if (updated) {
    setCurrent(entry, info);
    redrawOverview(updated.changed);
    if (updated.legend) showLegend();
    forgetHover();
    outline('hover', '');
    showAll(info);
    return true;
  }
  showPicture(picture);
  setCurrent(entry, info);
  forgetOverview();
  forgetHover();
  forgetFinding();
  showLegend();
  showAll(info);
  return false;
}
function showAll(info) {
  showFindings();
  showText();
  showMapList();
  showEditing();
  clearReadout();
  showSaving(info);
}

// After an edit: the picture and the findings again, the view kept.
function refresh(json) {
  folderChanged();
  const info = JSON.parse(json || state());
  // The same picture with some hexes replaced keeps its view; a new one is
  // framed as the old one was.
  if (!draw(current().entry, info, true)) applyView();
}

connectTools({ refresh });

// The picture evkmap render writes of the map as it stands, downloaded.
function exportImage(kind) {
  if (kind !== 'png' && kind !== 'svg') throw new Error("image takes 'png' or 'svg'");
  if (!current()) throw new Error('no map is open');
  return image(kind === 'png');
}
for (const kind of ['png', 'svg']) {
  document.getElementById('export-' + kind).addEventListener('click', () => {
    if (!current()) return;
    const name = (current().info.edit.name || current().entry.name).replace(/\.[^.]*$/, '');
    download({ name: name + '.' + kind, bytes: exportImage(kind) });
  });
}
document.getElementById('print').addEventListener('click', () => window.print());
connectFolder({ show, refresh: () => refresh() });
// A folder of maps opened: its overview.
connectFiles({ show, opened: (info) => { if (info.names.filter(isMap).length > 1) showFolderView(true); } });
function isMap(name) { return /\.(ekm|set)$/i.test(name); }

const preloaded = preload();
// Without WebAssembly, or with the module damaged: the page says so.
moduleReady.catch((error) => showWithoutModule(error.message));

window.evkWorkbench = {
  // Resolves once the module is running and any preloaded maps are open.
  ready: () => preloaded,
  open,
  maps: () => mapList().map((entry) => ({
    name: entry.name, folder: entry.folder, current: !!current() && current().entry === entry,
  })),
  // Shows the map of that index in maps().
  show: (index) => { show(mapAt(index)); },
  // The map shown: its size and the number of hex elements drawn.
  map: () => current() && {
    name: current().entry.name, W: current().info.W, H: current().info.H, source: current().info.source,
    worst: current().info.worst, unreadable: current().info.unreadable === 1,
    hexes: hexes().length,
  },
  // The lines `evkmap check` prints for the map shown.
  findings: reportLines,
  hex: hexInfo,
  zoom: (factor) => zoom(factor),
  fit: () => { fit(); return view_(); },
  view: view_,
  centre: (x, y) => { centreOn(x, y); return view_(); },
  save,
  // The SVG file `evkmap render` writes for the map shown.
  svg: () => svg(0),
  // Editing (see the README): each edit is one step of the map's edit
  // session, and gives {refused, changed, message}.
  select, selection: selected, set, paint, road, fix, fixAll, undo, redo,
  // Selection of any shape (see the README): a rectangle added or taken
  // away; every hex of a tile or a terrain; all; the hexes themselves.
  selectAdd, selectRemove, selectLike, selectAll, selectionHexes,
  // Flood fill, and the regions: copy, cut, paste and move, each one step.
  fill: (x, y, bmp) => fillAt(x, y, bmp), copy, cut, paste, move,
  // What changed since the map was opened: evkmap diff's lines; a hex's
  // values as opened again, one step.
  changes: () => {
    const lines = current() ? changes().lines.split('\n') : [''];
    lines.pop();
    return lines;
  },
  revert,
  // The bytes evkmap render writes for the map as it stands.
  image: exportImage,
  // The steps undo can take back: one per gesture.
  steps: () => (current() ? current().info.edit.undo : 0),
  paintStroke: (bmp, hexes) => paintStroke(bmp, hexes),
  fixes: () => (current() ? current().info.edit.fixes : []),
  edit: () => current() && Object.assign({}, current().info.edit, { unsaved: unsaved() }),
  mode: (name) => { if (name !== undefined) setMode(name); return currentMode(); },
  tile: (bmp) => { if (bmp !== undefined) chooseTile(Number(bmp)); return currentTile(); },
  text: () => decoder.decode(text()),
  // The text view: lines `from` to `from + count - 1` (from 1, as check
  // counts them), each without its line feed, a byte a character (codes 0
  // to 255); those lines replaced by `text` (lines parted by line feeds,
  // empty: taken out), one step; the places of finding `i` where a line
  // shift may start, best first; place `k` of it made, one step.
  lines: (from, count) => linesOf(Number(from), Number(count)),
  setLines: (from, count, text) => replaceLines(Number(from), Number(count), String(text)),
  places: (i) => placesOf(Number(i)),
  choose: (i, k) => chooseOf(Number(i), Number(k)),
  // The milliseconds the last edit took: the module's step with its
  // findings and state, and the page's redraw after it.
  timing: lastTiming,
  // The bytes of the module's memory.
  moduleMemory,
  // A folder of maps (see the README): one entry per map, an EVK map file
  // and the game files of its number as one; the lines `evkmap check DIR`
  // prints for it; a map of it shown; evkmap diff's lines for two of its
  // maps (or one as opened against as it stands); one side of a pair
  // brought up to date; every changed map saved.
  folder: () => folderEntries(folderShown()).map((entry) => Object.assign({}, entry)),
  folderReport: () => {
    const lines = (folderEntries(folderShown()).report || '').split('\n');
    lines.pop();
    return lines;
  },
  openMap: (name) => { openByName(name); return window.evkWorkbench.map(); },
  compare: (a, b) => compareNames(a, b),
  update: (name, kind) => update(name, kind),
  saveAll: (kind, sides, directory) => {
    if (kind === 'zip') return saveAllZip(sides).zip;
    if (kind === 'folder') return saveAllIntoFolder(sides, directory);
    throw new Error("saveAll takes 'zip' or 'folder'");
  },
};
