// Files: opening (files, a folder, a drop, what `evkmap edit` put in the
// page), the list of the maps opened, and saving (a download, or over the
// file opened where the browser allows it).
import { $, fromBase64 } from './dom.js';
import { ready, putFile, current, markSaved, text, unsaved, runProgram, readFile, changedMaps }
  from './document.js';
import { setStatus, addMessages } from './panels.js';

let openings = 0;
const maps = [];      // {folder, name}
// Each opening's folder: {folder, label (the name it is reported by), names
// (its files), modified (each file's time when opened, by name), unreadable
// ([{name, why}]), directory (the folder's handle, where the browser gave
// one to write into)}, by its folder in the module.
const folders = new Map();
// Opened files' handles (File System Access), by folder and name, for a
// save over the file itself.
const handles = new Map();

// Shows a map of the list, or says why it cannot.
let show = null;
// Told of each opening's folder once its maps are listed.
let onOpened = () => {};
export function connect(hooks) {
  show = hooks.show;
  if (hooks.opened) onOpened = hooks.opened;
}

function lower(name) { return name.toLowerCase(); }
function isCompanion(name) {
  const n = lower(name);
  return n === 'mapset.txt' || n.endsWith('.stm') || n.endsWith('.scn');
}
// The maps among the files of one opening: the EVK map files (.ekm) and
// map set files (.set); when there are none, every file that is no
// companion of a map, taken as an EVK map file as check takes it.
function mapsAmong(names) {
  const marked = names.filter((n) => lower(n).endsWith('.ekm') || lower(n).endsWith('.set'));
  const found = marked.length > 0 ? marked : names.filter((n) => !isCompanion(n));
  return found.sort((a, b) => a.localeCompare(b, 'en', { numeric: true, sensitivity: 'base' }));
}

async function bytesOf(file) {
  if (file.error) throw file.error;
  if (file instanceof Blob) return new Uint8Array(await file.arrayBuffer());
  if (file.bytes instanceof Uint8Array) return file.bytes;
  if (typeof file.bytes === 'string') return new TextEncoder().encode(file.bytes);
  return new Uint8Array(file.bytes);
}
function baseName(name) { return String(name).split(/[\\/]/).pop(); }
function isMapName(name) { return lower(name).endsWith('.ekm') || lower(name).endsWith('.set'); }
// The folder a file was chosen in (Open folder gives its path in it).
function folderLabelOf(list) {
  const path = list.length > 0 && list[0].webkitRelativePath;
  return path && path.includes('/') ? path.split('/')[0] : '';
}
export function folderOf(folder) { return folders.get(folder); }
export function lastFolder() { return openings > 0 ? folders.get('/maps/' + openings) : undefined; }

// Opens files (File objects or {name, bytes}) together, as one folder:
// a map set file finds its tile map file and mapset.txt among them.
//
// `options`: {folder (the name the folder is reported by), directory (its
// handle, for writing into it)}. Where the files hold maps, the files that
// are neither maps nor read with them are left out unread.
export async function open(files, options = {}) {
  try {
    await ready;
  } catch (error) {
    setStatus(error.message);
    return [];
  }
  const list = Array.from(files);
  if (list.length === 0) return [];
  const folder = '/maps/' + (++openings);
  const names = [];
  const withMaps = list.some((file) => isMapName(baseName(file.name)));
  // A folder not named is reported as the folder itself: ".".
  const info = { folder, label: options.folder || folderLabelOf(list) || '.', names,
                 modified: {}, unreadable: [], directory: options.directory || null };
  folders.set(folder, info);
  for (const file of list) {
    const name = baseName(file.name);
    if (!name || names.includes(name)) continue;
    // Open folder gives the files of its subfolders too: they are not the folder's maps.
    if (file.webkitRelativePath && file.webkitRelativePath.split('/').length > 2) continue;
    if (withMaps && !isMapName(name) && !isCompanion(name)) continue;
    let bytes;
    try {
      bytes = await bytesOf(file);
    } catch (error) {
      addMessages(name + ': cannot be read by the browser: ' + error + '\n');
      info.unreadable.push({ name, why: 'cannot be read by the browser: ' + error });
      continue;
    }
    if (file.lastModified !== undefined) info.modified[name] = file.lastModified;
    if (!putFile(folder + '/' + name, bytes)) {
      addMessages(name + ': no room for it in the page\n');
      info.unreadable.push({ name, why: 'no room for it in the page' });
      continue;
    }
    names.push(name);
  }
  const found = mapsAmong(names).map((name) => ({ folder, name }));
  if (found.length === 0) {
    setStatus('No map among ' + names.join(', '));
    return [];
  }
  maps.push(...found);
  showMapList();
  show(found[0]);
  onOpened(info);
  return found.map((entry) => entry.name);
}

// Maps a program wrote into an opening's folder (an update of a pair, or
// the other side of a map alone) join the list.
export function addMaps(folder, written) {
  const info = folders.get(folder);
  for (const name of written) {
    if (info && !info.names.includes(name)) info.names.push(name);
    if (!isMapName(name) || maps.some((map) => map.folder === folder && map.name === name)) continue;
    maps.push({ folder, name });
  }
  showMapList();
}

// The maps opened: each {folder, name}, and the one of an index.
export function mapList() { return maps.slice(); }
export function mapAt(index) { return maps[index]; }

export function showMapList() {
  const list = $('map-list');
  list.textContent = '';
  $('maps').hidden = maps.length < 2;
  maps.forEach((entry, i) => {
    const item = document.createElement('li');
    item.textContent = entry.name;
    item.title = entry.folder + '/' + entry.name;
    item.dataset.index = i;
    if (current() && current().entry === entry) item.className = 'current';
    item.addEventListener('click', () => show(entry));
    list.appendChild(item);
  });
}

// The map number a save writes, from the name of the map shown
// (MAP05.ekm: 5), where it has one.
export function takeMapNumber(name) {
  const number = /(\d+)\.[^.]*$/.exec(name);
  if (number) $('nn').value = String(Number(number[1]));
}
// The save buttons, for the map shown.
export function showSaving(info) {
  const edit = info.edit;
  $('save-ekm').disabled = info.source !== 'set' && !edit.name;
  $('save-pg').disabled = info.source !== 'ekm' && !edit.name;
}

// --- opening ---------------------------------------------------------------
for (const id of ['open-files', 'open-folder']) {
  $(id).addEventListener('change', (event) => {
    open(Array.from(event.target.files));
    event.target.value = '';
  });
}
// Where the browser offers file system access, Open files asks for the
// files' handles too, so that a save can go back over the file opened.
if (window.showOpenFilePicker) {
  $('open-files').parentNode.addEventListener('click', async (event) => {
    event.preventDefault();
    let picked;
    try {
      picked = await window.showOpenFilePicker({ multiple: true });
    } catch {
      return;  // the user cancelled
    }
    const files = await Promise.all(picked.map((handle) => handle.getFile()));
    const folder = '/maps/' + (openings + 1);
    for (const handle of picked) handles.set(folder + '/' + handle.name, handle);
    open(files);
  });
}
// Where the browser offers it, Open folder asks for the folder's handle,
// so that Save all can write into it.
if (window.showDirectoryPicker) {
  $('open-folder').parentNode.addEventListener('click', async (event) => {
    event.preventDefault();
    let directory;
    try {
      directory = await window.showDirectoryPicker({ mode: 'readwrite' });
    } catch {
      return;  // the user cancelled
    }
    const files = [];
    for await (const handle of directory.values()) {
      if (handle.kind !== 'file') continue;
      try {
        files.push(await handle.getFile());
      } catch (error) {
        files.push({ name: handle.name, bytes: null, error });
      }
    }
    open(files, { folder: directory.name, directory });
  });
}
const main = document.querySelector('main');
main.addEventListener('dragover', (event) => {
  event.preventDefault();
  main.classList.add('dropping');
});
main.addEventListener('dragleave', () => main.classList.remove('dropping'));
main.addEventListener('drop', async (event) => {
  event.preventDefault();
  main.classList.remove('dropping');
  // All taken from the drop before anything is awaited: then it is gone.
  const items = Array.from(event.dataTransfer.items || []);
  const plain = Array.from(event.dataTransfer.files);
  // The files' handles, where the browser gives them, for a save over the file.
  const handlesDropped = Promise.all(items.map((item) =>
    item.getAsFileSystemHandle ? item.getAsFileSystemHandle().catch(() => null) : null));
  const entries = items
    .map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
  const files = [];
  const walk = async (entry) => {
    if (entry.isFile) {
      files.push(await new Promise((resolve, reject) => entry.file(resolve, reject)));
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const child of batch) await walk(child);
      }
    }
  };
  for (const entry of entries) await walk(entry);
  const opened = entries.length ? files : plain;
  const dropped = entries.length === 1 && entries[0].isDirectory ? { folder: entries[0].name } : {};
  const folder = '/maps/' + (openings + 1);
  for (const handle of await handlesDropped) {
    if (handle && handle.kind === 'file') handles.set(folder + '/' + handle.name, handle);
    // A folder dropped alone: Save all can write into it.
    if (handle && handle.kind === 'directory' && dropped.folder) dropped.directory = handle;
  }
  open(opened, dropped);
});

// Files put into the page by `evkmap edit`, in their groups: each
// {files: [{name, bytes}], options}, where a folder comes as {folder, files}
// and the files of a map as a list.
function groupsInPage() {
  return JSON.parse($('evk-preload').textContent || '[]').map((group) => ({
    files: (Array.isArray(group) ? group : group.files).map((file) => ({
      name: file.name,
      bytes: fromBase64(file.data),
    })),
    options: Array.isArray(group) ? {} : { folder: group.folder },
  }));
}
// Opens the files put into the page, one opening per group. Resolves once
// they are open, or the module cannot run.
export function preload() {
  return ready.then(async () => {
    for (const group of groupsInPage()) await open(group.files, group.options);
  }, () => {});
}

// Without the module: says why in the hint and the status line, and offers
// what needs none, the files put into the page, to save as they are.
export function showWithoutModule(why) {
  setStatus(why);
  for (const id of ['open-files', 'open-folder']) {
    $(id).disabled = true;
    $(id).parentNode.classList.add('disabled');
  }
  const hint = $('hint');
  hint.textContent = '';
  const said = document.createElement('p');
  said.id = 'no-module';
  said.textContent = why + ' Without it no map can be read, checked, drawn, edited or converted here.';
  hint.appendChild(said);
  const files = groupsInPage().flatMap((group) => group.files);
  if (files.length === 0) return;
  const offered = document.createElement('p');
  offered.textContent = 'The files in this page can still be saved as they are:';
  const list = document.createElement('ul');
  list.id = 'page-files';
  for (const file of files) {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.textContent = 'Save ' + file.name;
    button.dataset.name = file.name;
    button.addEventListener('click', () => download(file));
    item.appendChild(button);
    list.appendChild(item);
  }
  hint.append(offered, list);
}

// --- saving ----------------------------------------------------------------
// The files a save writes, for map number `nn`: 'ekm', the EVK map file as
// the edit session holds it (for a map set not edited, what evkin writes
// from it for that number); 'pg', the three game files that evkout writes
// from that EVK map file.
export function save(kind, nn) {
  if (!current()) throw new Error('no map is open');
  const edit = current().info.edit;
  if (kind === 'ekm' && edit.name && (current().info.source === 'ekm' || edit.edited)) {
    return { program: 'edit', status: 0, printed: '', files: [{ name: edit.name, bytes: text() }] };
  }
  const wanted = kind === 'ekm' ? 'set' : 'ekm';
  if ((kind !== 'ekm' && kind !== 'pg') || (current().info.source !== wanted && !edit.name)) {
    throw new Error(kind === 'ekm' ? 'an EVK map file is made from a map set file'
                                   : 'the game files are made from an EVK map file');
  }
  const run = runProgram(kind, nn);
  const program = kind === 'ekm' ? 'evkin' : 'evkout';
  return {
    program, status: run.status, printed: run.printed,
    files: run.files.map((name) => ({
      name, bytes: readFile(run.folder + name),
    })),
  };
}
export function download(file) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([file.bytes], { type: 'application/octet-stream' }));
  link.download = file.name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}
// Writes the EVK map file over the one opened, where the browser gave its
// handle and the user agrees; false when it was not written so.
async function saveOver(file) {
  const handle = handles.get(current().entry.folder + '/' + current().entry.name);
  if (!handle || file.name !== current().entry.name || !handle.createWritable) return false;
  if (!window.confirm('Save ' + file.name + ' over the file you opened?')) return false;
  try {
    const writable = await handle.createWritable();
    await writable.write(file.bytes);
    await writable.close();
    return true;
  } catch (error) {
    addMessages(file.name + ': not saved over the file opened: ' + error + '\n');
    return false;
  }
}
async function saveAndDownload(kind) {
  if (!current()) return;
  const errors = current().info.findings.filter((finding) => finding.severity === 'error').length;
  if (errors > 0 && !window.confirm('The map has ' + errors + ' error' + (errors > 1 ? 's' : '') +
                                    ' among its findings. Save it all the same?')) {
    return;
  }
  let result;
  try {
    result = save(kind, $('nn').value.trim());
  } catch (error) {
    addMessages(error.message + '\n');
    return;
  }
  if (result.program === 'edit') {
    const file = result.files[0];
    const over = await saveOver(file);
    if (!over) download(file);
    markSaved(file.bytes);
    addMessages((over ? 'saved over ' : 'downloaded ') + file.name + '\n');
    return;
  }
  addMessages('$ ' + result.program + ' ' + (kind === 'pg' ? (current().info.edit.name || current().entry.name) + ' ' : '') +
              $('nn').value.trim() + result.printed + '\n' +
              '(' + result.program + ' status ' + result.status + ')\n');
  for (const file of result.files) download(file);
}
$('save-ekm').addEventListener('click', () => saveAndDownload('ekm'));
$('save-pg').addEventListener('click', () => saveAndDownload('pg'));

window.addEventListener('beforeunload', (event) => {
  if (!unsaved() && changedMaps() === 0) return;
  event.preventDefault();
  event.returnValue = '';
});
