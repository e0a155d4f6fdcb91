// A folder of maps at a glance, two maps compared, and every changed map
// saved at once. What is shown comes from the module: each map's findings
// and small picture as `evkmap check DIR` and `evkmap render DIR` give
// them, each EVK map file beside the game files of its number (MAPnn.ekm
// with Mapnn.set, Mapnn.stm and Gamennn.scn) as one map with the state of
// its round trip, `evkmap diff`'s lines, and the files evkin and evkout
// write; this module lays them out and asks the questions.
import { $ } from './dom.js';
import { current, folderState, thumbnail, compareMaps, comparedSvg, updatePair, gatherChanged,
         zipOf, markAllSaved, markSaved, text, readFile } from './document.js';
import { folderOf, lastFolder, mapList, download, addMaps } from './files.js';
import { setStatus, addMessages } from './panels.js';

let show = null;    // shows a map of the list in the editor
let refresh = null; // draws the map shown again after its files changed
export function connect(hooks) {
  show = hooks.show;
  refresh = hooks.refresh;
}

// The names each folder's updates wrote, for Save all.
const updated = new Map();
function updatedIn(folder) {
  if (!updated.has(folder)) updated.set(folder, new Set());
  return updated.get(folder);
}
const pictures = [];  // the object URLs shown, given back when drawn again

// The folder the overview is about: the map shown's, else the last opened.
export function folderShown() {
  const entry = current() && current().entry;
  return (entry && folderOf(entry.folder)) || lastFolder();
}

function worstOf(counts) {
  if (counts.errors > 0) return 'error';
  if (counts.warnings > 0) return 'warning';
  if (counts.notes > 0) return 'note';
  return 'none';
}
const rank = { none: 0, note: 1, warning: 2, error: 3 };

// One entry per map of the folder: an EVK map file and the game files of
// its number as one. {name, W, H, worst, errors, warnings, notes,
// unreadable, edited, summary, notChecked (check's lines of the checks not
// run, and why), pair (the map set file's name, or null),
// files ([each file's own entry]), roundTrip ('same', 'differs', 'fails';
// null without a pair), differences (evkmap diff's lines when not 'same')}.
// Files the browser could not read come last, each with why.
// The entries are made again only after something changed: an edit, an
// update, a save (folderChanged).
let generation = 0;
let cached = null;  // {folder, generation, entries}
export function folderChanged() { ++generation; }
export function folderEntries(info) {
  if (!info) return [];
  if (cached && cached.folder === info && cached.generation === generation) return cached.entries;
  const entries = readEntries(info);
  cached = { folder: info, generation, entries };
  return entries;
}
function readEntries(info) {
  const state = folderState(info.folder, info.label);
  const byName = new Map(state.maps.map((map) => [map.name, map]));
  const entries = state.pairs.map((pair) => {
    const files = [pair.ekm, pair.set].filter(Boolean).map((name) => byName.get(name));
    const main = files[0];
    const counts = { errors: 0, warnings: 0, notes: 0 };
    for (const file of files) for (const key in counts) counts[key] += file[key];
    const roundTrip = pair.roundTrip ? pair.roundTrip.state : null;
    const lines = pair.roundTrip && pair.roundTrip.lines ? pair.roundTrip.lines.split('\n') : [];
    if (lines.length && lines[lines.length - 1] === '') lines.pop();
    const notChecked = files.flatMap((file) => file.notChecked.split('\n').filter(Boolean));
    return {
      name: main.name, source: main.source, notChecked, W: main.W, H: main.H, worst: worstOf(counts),
      ...counts, unreadable: files.some((file) => file.unreadable === 1),
      edited: files.some((file) => file.edited === 1), summary: main.summary,
      pair: pair.ekm && pair.set ? pair.set : null, files, roundTrip, differences: lines,
    };
  });
  for (const trouble of info.unreadable) {
    entries.push({ name: trouble.name, notChecked: [], W: 0, H: 0, worst: 'error', errors: 1, warnings: 0, notes: 0,
                   unreadable: true, edited: false, summary: trouble.name + ': ' + trouble.why,
                   pair: null, files: [], roundTrip: null, differences: [] });
  }
  entries.report = state.report;
  return entries;
}

// --- the overview ---------------------------------------------------------------
const sorts = {
  name: () => 0,
  worst: (a, b) => rank[b.worst] - rank[a.worst] || b.errors - a.errors || b.warnings - a.warnings,
  errors: (a, b) => b.errors - a.errors,
  warnings: (a, b) => b.warnings - a.warnings,
  size: (a, b) => b.W * b.H - a.W * a.H,
};
const filters = {
  all: () => true,
  error: (e) => e.errors > 0,
  warning: (e) => e.errors + e.warnings > 0,
  findings: (e) => e.errors + e.warnings + e.notes > 0,
  clean: (e) => e.errors + e.warnings + e.notes === 0,
  stale: (e) => e.roundTrip === 'differs' || e.roundTrip === 'fails',
  edited: (e) => e.edited,
};

function countsText(entry) {
  const parts = [];
  for (const [key, word] of [['errors', 'error'], ['warnings', 'warning'], ['notes', 'note']]) {
    if (entry[key] > 0) parts.push(entry[key] + ' ' + word + (entry[key] > 1 ? 's' : ''));
  }
  return parts.length ? parts.join(', ') : 'no problems found';
}
const roundTripText = {
  same: 'game files up to date', differs: 'game files out of date', fails: 'evkout fails',
};

function pictureOf(bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  pictures.push(url);
  return url;
}

function row(info, entry) {
  const item = document.createElement('li');
  item.className = 'folder-map worst-' + entry.worst + (entry.edited ? ' edited' : '');
  item.dataset.name = entry.name;
  const png = entry.files.length ? thumbnail(info.folder, entry.name) : new Uint8Array();
  const picture = document.createElement(png.length ? 'img' : 'div');
  picture.className = 'thumb';
  if (png.length) {
    picture.src = pictureOf(png, 'image/png');
    picture.alt = '';
  }
  item.appendChild(picture);
  const text = document.createElement('div');
  text.className = 'about';
  const name = document.createElement('div');
  name.className = 'name';
  name.textContent = entry.name + (entry.pair ? ' + ' + entry.pair : '') + (entry.edited ? ' (edited)' : '');
  const size = document.createElement('div');
  size.className = 'size';
  size.textContent = entry.files.length ? entry.W + ' x ' + entry.H : 'not read';
  const counts = document.createElement('div');
  counts.className = 'counts';
  counts.textContent = entry.unreadable && !entry.files.length ? entry.summary : countsText(entry);
  text.append(name, size, counts);
  for (const file of entry.files.length > 1 ? entry.files : []) {
    const line = document.createElement('div');
    line.className = 'file';
    line.textContent = file.summary;
    text.appendChild(line);
  }
  for (const line of entry.notChecked) {
    const item = document.createElement('div');
    item.className = 'not-checked';
    item.textContent = line;
    text.appendChild(item);
  }
  if (entry.roundTrip) {
    const state = document.createElement('div');
    state.className = 'round-trip ' + entry.roundTrip;
    state.textContent = roundTripText[entry.roundTrip];
    text.appendChild(state);
    if (entry.roundTrip !== 'same') {
      const lines = document.createElement('pre');
      lines.className = 'differences';
      lines.textContent = entry.differences.join('\n').trim();
      text.appendChild(lines);
    }
    const buttons = document.createElement('div');
    buttons.className = 'pair-buttons';
    for (const [kind, label, title] of [
      ['pg', 'Update game files', 'Run evkout on the EVK map file as it stands'],
      ['ekm', 'Update EVK map', 'Run evkin on the game files (edits of the EVK map file are dropped)'],
    ]) {
      const button = document.createElement('button');
      button.className = 'update-' + kind;
      button.textContent = label;
      button.title = title;
      button.disabled = entry.roundTrip === 'same';
      button.addEventListener('click', (event) => {
        event.stopPropagation();
        if (kind === 'ekm' && entry.edited &&
            !window.confirm('Replace ' + entry.name + ' with what evkin writes from ' + entry.pair +
                            ', and drop its edits?')) {
          return;
        }
        update(entry.name, kind);
      });
      buttons.appendChild(button);
    }
    text.appendChild(buttons);
  }
  // A numbered map alone: the other side made by evkin or evkout.
  if (!entry.roundTrip && entry.files.length === 1 && /^map\d\d\.(ekm|set)$/i.test(entry.name)) {
    const kind = entry.source === 'ekm' ? 'pg' : 'ekm';
    const button = document.createElement('button');
    button.className = 'update-' + kind;
    button.textContent = kind === 'pg' ? 'Make game files' : 'Make EVK map';
    button.title = kind === 'pg' ? 'Run evkout on the EVK map file as it stands'
                                 : 'Run evkin on the map set file';
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      update(entry.name, kind);
    });
    text.appendChild(button);
  }
  item.appendChild(text);
  const badge = document.createElement('span');
  badge.className = 'badge ' + entry.worst;
  badge.textContent = entry.worst === 'none' ? 'clean' : entry.worst;
  item.appendChild(badge);
  if (entry.files.length) {
    item.tabIndex = 0;
    item.title = 'Open ' + entry.name + ' in the editor';
    item.addEventListener('click', () => openByName(entry.name, info));
    item.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && event.target === item) openByName(entry.name, info);
    });
  }
  return item;
}

// Draws the overview of the folder again (when it is shown).
export function drawFolder() {
  const info = folderShown();
  for (const url of pictures.splice(0)) URL.revokeObjectURL(url);
  const list = $('folder-maps');
  list.textContent = '';
  if (!info) {
    $('folder-name').textContent = '';
    $('folder-totals').textContent = 'No folder open.';
    $('folder-report').textContent = '';
    return [];
  }
  const entries = folderEntries(info);
  $('folder-name').textContent = info.label;
  const sort = sorts[$('folder-sort').value] || sorts.name;
  const filter = filters[$('folder-filter').value] || filters.all;
  const shown = entries.filter(filter).map((entry, i) => [entry, i])
    .sort((a, b) => sort(a[0], b[0]) || a[1] - b[1]).map(([entry]) => entry);
  for (const entry of shown) list.appendChild(row(info, entry));
  const totals = { errors: 0, warnings: 0, notes: 0 };
  for (const entry of entries) for (const key in totals) totals[key] += entry[key];
  const stale = entries.filter(filters.stale).length;
  $('folder-totals').textContent = entries.length + ' map' + (entries.length === 1 ? '' : 's') +
    ' (' + shown.length + ' shown): ' + countsText(totals) +
    (stale ? '; ' + stale + ' with game files out of date' : '');
  $('folder-report').textContent = entries.report;
  $('save-all-folder').hidden = !info.directory;
  return entries;
}

export function showFolderView(visible) {
  $('folder-view').hidden = !visible;
  if (visible) {
    $('diff-view').hidden = true;
    drawFolder();
  }
}

// Shows the map `name` of the folder in the editor: the map of that name,
// or the EVK map file of a pair named by its map set file.
export function openByName(name, info = folderShown()) {
  if (!info) throw new Error('no folder is open');
  const entry = mapList().find((map) => map.folder === info.folder && map.name === name);
  if (!entry) throw new Error(name + ' is no map of ' + info.label);
  $('folder-view').hidden = true;
  show(entry);
  return current() && current().entry === entry;
}

// --- bringing one side of a pair up to date -----------------------------------------
export function update(name, kind) {
  const info = folderShown();
  if (!info) throw new Error('no folder is open');
  if (kind !== 'pg' && kind !== 'ekm') throw new Error("update takes 'pg' or 'ekm'");
  const result = updatePair(info.folder, name, kind);
  folderChanged();
  addMessages('$ ' + result.program + ' ' + name + result.printed + '\n(' + result.program +
              ' status ' + result.status + ')\n' +
              (result.written.length ? 'wrote ' + result.written.join(', ') + '\n' : ''));
  for (const written of result.written) updatedIn(info.folder).add(written);
  addMaps(info.folder, result.written);
  const entry = current() && current().entry;
  if (entry && entry.folder === info.folder && result.written.includes(entry.name)) {
    show(entry);  // the file shown was replaced: read it again
  } else if (entry && entry.folder === info.folder && refresh) {
    refresh();
  }
  if (!$('folder-view').hidden) drawFolder();
  return result;
}

// --- save all -----------------------------------------------------------------------
// The files of every changed map of the folder: {folder (in the module),
// files (names), printed, status}.
function gathered(info, sides) {
  const wanted = sides || { ekm: $('save-all-ekm').checked, pg: $('save-all-pg').checked };
  const files = gatherChanged(info.folder, wanted.ekm !== false, wanted.pg !== false,
                              Array.from(updatedIn(info.folder)));
  files.ekm = wanted.ekm !== false;
  return files;
}
// After a save: the edits count as saved once their EVK map files are.
function savedAll(info, names, ekm) {
  folderChanged();
  if (ekm) markAllSaved(info.folder);
  for (const name of names) updatedIn(info.folder).delete(name);
  const entry = current() && current().entry;
  if (ekm && entry && entry.folder === info.folder) markSaved(text());
}

// The ZIP archive of every changed map's files (sides: {ekm, pg}, each
// true when not given): its bytes, as the module writes it.
export function saveAllZip(sides) {
  const info = folderShown();
  if (!info) throw new Error('no folder is open');
  const files = gathered(info, sides);
  if (files.printed) addMessages(files.printed);
  const zip = zipOf(files.folder);
  savedAll(info, files.files, files.ekm);
  return { zip, files: files.files, label: info.label };
}

// Writes every changed map's files into the folder opened, each whole: the
// browser writes a file's bytes to a file of its own and gives them its
// name only once all are written, so a write that fails leaves the file as
// it was. Asks first, and again for each file changed on disk since it was
// opened. {written: [names], notWritten: [{name, why}]}.
export async function saveAllIntoFolder(sides, directory) {
  const info = folderShown();
  if (!info) throw new Error('no folder is open');
  const folder = directory || info.directory;
  if (!folder) throw new Error('the browser gave no folder to write into: save all as a ZIP');
  const files = gathered(info, sides);
  const outcome = { written: [], notWritten: [] };
  if (files.files.length === 0) return outcome;
  if (folder.requestPermission &&
      await folder.requestPermission({ mode: 'readwrite' }).catch(() => 'denied') !== 'granted') {
    outcome.notWritten = files.files.map((name) => ({ name, why: 'the browser may not write into the folder' }));
    addMessages(outcome.notWritten.map((file) => file.name + ': not written: ' + file.why + '\n').join(''));
    return outcome;
  }
  if (!window.confirm('Write ' + files.files.length + ' files into ' + info.label + '?\n' +
                      files.files.join(', '))) {
    outcome.notWritten = files.files.map((name) => ({ name, why: 'not asked to' }));
    return outcome;
  }
  for (const name of files.files) {
    try {
      let existing = null;
      try {
        existing = await (await folder.getFileHandle(name)).getFile();
      } catch {
        existing = null;  // a new file
      }
      const known = info.modified[name];
      if (existing && existing.lastModified !== known &&
          !window.confirm(name + (known === undefined ? ' is in the folder but was not opened'
                                                     : ' changed on disk since it was opened') +
                          '. Write over it?')) {
        outcome.notWritten.push({ name, why: 'changed on disk, left as it is' });
        continue;
      }
      const handle = await folder.getFileHandle(name, { create: true });
      const writable = await handle.createWritable();
      try {
        await writable.write(readFile(files.folder + name));
        await writable.close();
      } catch (error) {
        if (writable.abort) await writable.abort().catch(() => {});
        throw error;
      }
      const after = await handle.getFile();
      info.modified[name] = after.lastModified;
      outcome.written.push(name);
    } catch (error) {
      outcome.notWritten.push({ name, why: String(error && error.message || error) });
    }
  }
  savedAll(info, outcome.written, files.ekm && outcome.notWritten.length === 0);
  addMessages((outcome.written.length ? 'wrote ' + outcome.written.join(', ') + ' into ' +
               info.label + '\n' : '') +
              outcome.notWritten.map((file) => file.name + ': not written: ' + file.why + '\n').join(''));
  setStatus(outcome.notWritten.length ? outcome.notWritten.length + ' files not written'
                                      : 'saved ' + outcome.written.length + ' files');
  return outcome;
}

// --- two maps compared ----------------------------------------------------------------
// A map to compare: "folder\nname\n1" for the file as opened, "...\n0" as it stands.
function sideOf(value) {
  const [folder, name, opened] = value.split('\n');
  return { folder, name, opened: opened === '1' };
}
function fillChoices() {
  for (const id of ['diff-a', 'diff-b']) {
    const select = $(id);
    const before = select.value;
    select.textContent = '';
    for (const map of mapList()) {
      const label = (folderOf(map.folder) || { label: '' }).label;
      for (const opened of ['0', '1']) {
        const option = document.createElement('option');
        option.value = map.folder + '\n' + map.name + '\n' + opened;
        option.textContent = label + '/' + map.name + (opened === '1' ? ' as opened' : '');
        select.appendChild(option);
      }
    }
    if (before) select.value = before;
  }
}

// Compares two maps (each {folder, name, opened}) and shows them with the
// differing hexes marked: evkmap diff's lines.
export function compareShown(a, b) {
  const result = compareMaps(a, b);
  const lines = result.lines.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  const list = $('diff-lines');
  list.textContent = '';
  for (const line of lines) {
    const item = document.createElement('li');
    item.textContent = line;
    list.appendChild(item);
  }
  for (const [side, id] of [[0, 'diff-picture-a'], [1, 'diff-picture-b']]) {
    const img = $(id);
    if (img.src) URL.revokeObjectURL(img.src);
    img.src = URL.createObjectURL(new Blob([comparedSvg(side)], { type: 'image/svg+xml' }));
  }
  $('diff-caption-a').textContent = a.name + (a.opened ? ' as opened' : '');
  $('diff-caption-b').textContent = b.name + (b.opened ? ' as opened' : '');
  $('diff-count').textContent = result.marked.length + ' hex' + (result.marked.length === 1 ? '' : 'es') +
                                ' marked';
  return lines;
}

// evkmap diff's lines for two maps named in the folder, each as it stands;
// with one name, that map as opened against as it stands.
export function compareNames(a, b) {
  const info = folderShown();
  if (!info) throw new Error('no folder is open');
  const left = { folder: info.folder, name: a, opened: b === undefined };
  const right = { folder: info.folder, name: b === undefined ? a : b, opened: false };
  return compareShown(left, right);
}

export function showDiffView(visible) {
  $('diff-view').hidden = !visible;
  if (!visible) return;
  $('folder-view').hidden = true;
  fillChoices();
  const entry = current() && current().entry;
  if (entry && !$('diff-a').dataset.chosen) {
    $('diff-a').value = entry.folder + '\n' + entry.name + '\n1';
    $('diff-b').value = entry.folder + '\n' + entry.name + '\n0';
  }
}

// --- the controls -------------------------------------------------------------------
$('show-folder').addEventListener('click', () => showFolderView($('folder-view').hidden));
$('folder-close').addEventListener('click', () => showFolderView(false));
$('folder-sort').addEventListener('change', drawFolder);
$('folder-filter').addEventListener('change', drawFolder);
$('save-all-zip').addEventListener('click', () => {
  try {
    const saved = saveAllZip();
    if (saved.files.length === 0) {
      addMessages('no map has changed: nothing to save\n');
      return;
    }
    download({ name: saved.label + '.zip', bytes: saved.zip });
    addMessages('downloaded ' + saved.label + '.zip: ' + saved.files.join(', ') + '\n');
  } catch (error) {
    addMessages(error.message + '\n');
  }
  drawFolder();
});
$('save-all-folder').addEventListener('click', async () => {
  try {
    await saveAllIntoFolder();
  } catch (error) {
    addMessages(error.message + '\n');
  }
  drawFolder();
});
$('show-diff').addEventListener('click', () => showDiffView($('diff-view').hidden));
$('diff-close').addEventListener('click', () => showDiffView(false));
for (const id of ['diff-a', 'diff-b']) {
  $(id).addEventListener('change', () => { $(id).dataset.chosen = '1'; });
}
$('diff-run').addEventListener('click', () => {
  compareShown(sideOf($('diff-a').value), sideOf($('diff-b').value));
});
for (const box of document.querySelectorAll('input[name="diff-layout"]')) {
  box.addEventListener('change', () => {
    $('diff-pictures').classList.toggle('overlaid', box.value === 'overlay' && box.checked);
  });
}
$('diff-fade').addEventListener('input', () => {
  $('diff-picture-b').style.opacity = String(Number($('diff-fade').value) / 100);
});
// Escape closes the panel shown over the map.
window.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape') return;
  if (!$('folder-view').hidden) showFolderView(false);
  if (!$('diff-view').hidden) showDiffView(false);
});
