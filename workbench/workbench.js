// The workbench page: drives the module's functions (workbench_exports.cc)
// and shows what they give. It reads, checks, draws and converts nothing
// itself: the map's picture is the SVG of `evkmap render`, the findings are
// the lines of `evkmap check`, the saved files are what evkin and evkout
// write. window.evkWorkbench is the interface the controls use, for tests
// and the browser's console as well.
(function () {
  'use strict';

  // The game's geometry, as the picture draws it: columns 45 units apart,
  // hexes 60 wide and 50 high, every odd column 25 lower.
  const kColumnStep = 45, kHexWidth = 60, kHexHeight = 50, kOddDrop = 25;
  const kMinScale = 0.05, kMaxScale = 8, kZoomStep = 1.25;

  const $ = (id) => document.getElementById(id);
  const view = $('view'), stage = $('stage'), findingsList = $('findings');
  const decoder = new TextDecoder();

  let module = null;
  const ready = EvkWorkbenchModule({
    wasmBinary: Uint8Array.from(atob(window.evkWorkbenchModule), (c) => c.charCodeAt(0)),
    print: () => {}, printErr: () => {},
  }).then((m) => { module = m; });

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
  function putFile(path, bytes) {
    const folder = path.slice(0, path.lastIndexOf('/'));
    try {
      module.FS.mkdirTree(folder);
      module.FS.writeFile(path, bytes);
      return true;
    } catch (error) {
      return false;
    }
  }

  // --- what the page holds -------------------------------------------------
  let openings = 0;
  const maps = [];      // {folder, name}
  let current = null;   // {entry, info (evk_wb_open's), svg element, ...}
  let viewBox = { x: 0, y: 0, scale: 1 };
  let hovered = null, selectedItem = null;
  let messages = '';

  function setStatus(text) { $('status').textContent = text; }
  function addMessages(text) {
    messages += text;
    $('messages').textContent = messages;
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
    if (file instanceof Blob) return new Uint8Array(await file.arrayBuffer());
    if (file.bytes instanceof Uint8Array) return file.bytes;
    if (typeof file.bytes === 'string') return new TextEncoder().encode(file.bytes);
    return new Uint8Array(file.bytes);
  }
  function baseName(name) { return String(name).split(/[\\/]/).pop(); }

  // Opens files (File objects or {name, bytes}) together, as one folder:
  // a map set file finds its tile map file and mapset.txt among them.
  async function open(files) {
    await ready;
    const list = Array.from(files);
    if (list.length === 0) return [];
    const folder = '/maps/' + (++openings);
    const names = [];
    for (const file of list) {
      const name = baseName(file.name);
      if (!name || names.includes(name)) continue;
      let bytes;
      try {
        bytes = await bytesOf(file);
      } catch (error) {
        addMessages(name + ': cannot be read by the browser: ' + error + '\n');
        continue;
      }
      if (!putFile(folder + '/' + name, bytes)) {
        addMessages(name + ': no room for it in the page\n');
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
    return found.map((entry) => entry.name);
  }

  // Shows a map, or says why it cannot: what was shown before stays.
  function show(entry) {
    try {
      showMap(entry);
    } catch (error) {
      addMessages(entry.name + ': cannot be shown: ' + error + '\n');
      setStatus(entry.name + ' cannot be shown');
    }
  }

  function showMapList() {
    const list = $('map-list');
    list.textContent = '';
    $('maps').hidden = maps.length < 2;
    maps.forEach((entry, i) => {
      const item = document.createElement('li');
      item.textContent = entry.name;
      item.title = entry.folder + '/' + entry.name;
      item.dataset.index = i;
      if (current && current.entry === entry) item.className = 'current';
      item.addEventListener('click', () => show(entry));
      list.appendChild(item);
    });
  }

  // Reads and checks the map, and shows its picture and findings.
  function showMap(entry) {
    const info = JSON.parse(resultText(call('evk_wb_open', ['string', 'string'],
                                            [entry.folder, entry.name])));
    stage.innerHTML = resultText(module._evk_wb_svg(1));
    const svg = stage.querySelector('svg');
    svg.removeAttribute('width');
    svg.removeAttribute('height');
    const group = svg.querySelector('g.hexes') ? svg.querySelector('g.hexes').parentNode : svg;
    const offset = /translate\(([-\d.]+)[ ,]+([-\d.]+)\)/.exec(group.getAttribute('transform') || '');
    current = {
      entry, info, svg, group,
      left: offset ? Number(offset[1]) : 0,
      top: offset ? Number(offset[2]) : 0,
      hexes: svg.querySelectorAll('[data-x]'),
    };
    hovered = null;
    selectedItem = null;
    view.classList.add('has-map');
    const picture = (tag) => {
      const element = document.createElementNS('http://www.w3.org/2000/svg', tag);
      group.appendChild(element);
      return element;
    };
    current.hoverPath = picture('path');
    current.hoverPath.setAttribute('class', 'wb-hover');
    current.selectedPath = picture('path');
    current.selectedPath.setAttribute('class', 'wb-selected');
    showLegend();
    showFindings();
    showMapList();
    $('readout').textContent = '';
    $('save-ekm').disabled = info.source !== 'set';
    $('save-pg').disabled = info.source !== 'ekm';
    const number = /(\d+)\.[^.]*$/.exec(entry.name);
    if (number) $('nn').value = String(Number(number[1]));
    setStatus(entry.name + ': ' + info.W + ' x ' + info.H + ' hexes' +
              (info.hexes !== info.W * info.H ? ', ' + info.hexes + ' of them read' : ''));
    fit();
  }

  function showLegend() {
    const legend = current.svg.querySelector('g.legend');
    const box = $('legend');
    box.textContent = '';
    if (!legend) return;
    const svg = current.svg.cloneNode(false);
    svg.removeAttribute('viewBox');
    svg.appendChild(current.svg.querySelector('style').cloneNode(true));
    svg.appendChild(legend.cloneNode(true));
    box.appendChild(svg);
    const bounds = legend.getBBox();
    svg.setAttribute('viewBox', [bounds.x - 2, bounds.y - 2, bounds.width + 4, bounds.height + 4].join(' '));
    svg.setAttribute('width', Math.ceil(bounds.width + 4));
    svg.setAttribute('height', Math.ceil(bounds.height + 4));
  }

  function showFindings() {
    findingsList.textContent = '';
    for (const [i, finding] of current.info.findings.entries()) {
      const item = document.createElement('li');
      item.className = finding.severity;
      item.textContent = finding.text;
      item.dataset.index = i;
      if (finding.x >= 0) {
        item.dataset.at = finding.x + ' ' + finding.y;
        item.addEventListener('click', () => selectFinding(item));
      }
      findingsList.appendChild(item);
    }
    // The report's lines after the findings: the checks not run and the summary.
    const tail = $('report-tail');
    tail.textContent = '';
    const lines = reportLines();
    const texts = new Set(current.info.findings.map((finding) => finding.text));
    for (const line of lines) {
      if (texts.has(line)) continue;
      const row = document.createElement('div');
      row.textContent = line;
      tail.appendChild(row);
    }
  }

  function reportLines() {
    if (!current) return [];
    const lines = current.info.report.split('\n');
    lines.pop();
    return lines;
  }

  function selectFinding(item) {
    if (selectedItem) selectedItem.classList.remove('selected');
    selectedItem = item;
    item.classList.add('selected');
    const [x, y] = item.dataset.at.split(' ').map(Number);
    const hex = hexElement(x, y);
    if (!hex) return;
    current.selectedPath.setAttribute('d', hex.getAttribute('d'));
    centreOn(x, y);
  }

  function hexElement(x, y) {
    if (!current || x < 0 || y < 0 || x >= current.info.W) return null;
    return current.hexes[y * current.info.W + x] || null;
  }

  // --- the view --------------------------------------------------------------
  // viewBox: the picture's point at the view's top left corner, and screen
  // pixels per unit of the picture.
  function hexCentre(x, y) {
    return {
      x: current.left + kHexWidth / 2 + kColumnStep * x,
      y: current.top + kHexHeight / 2 + kHexHeight * y + (x % 2 ? kOddDrop : 0),
    };
  }
  function mapBounds() {
    const columns = Math.max(current.info.columns, 1), rows = Math.max(current.info.rows, 1);
    return {
      x: current.left, y: current.top,
      width: kColumnStep * (columns - 1) + kHexWidth,
      height: kHexHeight * rows + (columns > 1 ? kOddDrop : 0),
    };
  }
  function applyView() {
    if (!current) return;
    const w = view.clientWidth, h = view.clientHeight;
    current.svg.setAttribute('viewBox',
      [viewBox.x, viewBox.y, w / viewBox.scale, h / viewBox.scale].join(' '));
    current.svg.setAttribute('preserveAspectRatio', 'xMinYMin meet');
    drawRulers();
    drawOverview();
  }
  // The rulers' room at the view's left and top edges, and a margin.
  const kRulerLeft = 30, kRulerTop = 20, kMargin = 6;
  function fit() {
    if (!current) return;
    const bounds = mapBounds();
    const w = view.clientWidth - kRulerLeft - kMargin, h = view.clientHeight - kRulerTop - kMargin;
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
  function zoom(factor, px, py) {
    if (!current) return view_();
    const x = px === undefined ? view.clientWidth / 2 : px;
    const y = py === undefined ? view.clientHeight / 2 : py;
    const scale = clamp(viewBox.scale * factor);
    const mx = viewBox.x + x / viewBox.scale, my = viewBox.y + y / viewBox.scale;
    viewBox = { scale, x: mx - x / scale, y: my - y / scale };
    applyView();
    return view_();
  }
  function panBy(dx, dy) {
    viewBox.x -= dx / viewBox.scale;
    viewBox.y -= dy / viewBox.scale;
    applyView();
  }
  function centreOn(x, y) {
    const centre = hexCentre(x, y);
    viewBox.scale = Math.max(viewBox.scale, 1);
    viewBox.x = centre.x - view.clientWidth / 2 / viewBox.scale;
    viewBox.y = centre.y - view.clientHeight / 2 / viewBox.scale;
    applyView();
  }
  function view_() {
    const w = view.clientWidth / viewBox.scale, h = view.clientHeight / viewBox.scale;
    const visible = { columns: [], rows: [] };
    if (current) {
      for (let x = 0; x < current.info.columns; ++x) {
        const c = hexCentre(x, 0).x;
        if (c >= viewBox.x && c <= viewBox.x + w) visible.columns.push(x);
      }
      for (let y = 0; y < current.info.rows; ++y) {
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

  // The overview: every hex a dot in its terrain's colour, and the view's frame.
  let overviewImage = null;
  function drawOverview() {
    const canvas = $('overview');
    const context = canvas.getContext('2d');
    const bounds = mapBounds();
    const scale = Math.min(200 / bounds.width, 150 / bounds.height);
    canvas.width = Math.max(1, Math.round(bounds.width * scale));
    canvas.height = Math.max(1, Math.round(bounds.height * scale));
    current.overviewScale = scale;
    if (!overviewImage || overviewImage.owner !== current) {
      const colours = new Map();
      const picture = document.createElement('canvas');
      picture.width = canvas.width;
      picture.height = canvas.height;
      const paint = picture.getContext('2d');
      for (const hex of current.hexes) {
        const kind = hex.getAttribute('class');
        if (!colours.has(kind)) colours.set(kind, getComputedStyle(hex).fill);
        paint.fillStyle = colours.get(kind);
        const c = hexCentre(Number(hex.dataset.x), Number(hex.dataset.y));
        paint.fillRect((c.x - bounds.x - kHexWidth / 2) * scale, (c.y - bounds.y - kHexHeight / 2) * scale,
                       Math.max(kHexWidth * scale, 1), Math.max(kHexHeight * scale, 1));
      }
      overviewImage = { owner: current, picture };
    }
    context.drawImage(overviewImage.picture, 0, 0);
    const v = view_();
    context.strokeStyle = '#e00000';
    context.lineWidth = 2;
    context.strokeRect((v.x - bounds.x) * scale, (v.y - bounds.y) * scale, v.width * scale, v.height * scale);
  }

  // --- the pointer and the keys ---------------------------------------------
  function readout(x, y) {
    const info = hexInfo(x, y);
    if (!info) return '';
    const values = ['TT1', 'TT2', 'TT3', 'PL', 'E2', 'E3']
      .map((key) => key + ' ' + (info[key] < 0 ? '-' : info[key])).join('  ');
    const roads = info.roads.map((road) => road.side + (road.road === 'meets' ? '' : ' (' + road.road + ')'));
    const here = current.info.findings.filter((finding) => finding.x === x && finding.y === y);
    return '(' + x + ', ' + y + ')  bmp ' + info.bmp + ' (tile ' + info.tile + ')  ' + info.terrain +
      (info.terrain_value >= 0 ? ' (tile map value ' + info.terrain_value + ')' : '') + '\n' +
      values + '\nRC ' + info.RC + (roads.length ? ': road ' + roads.join(', ') : '') +
      here.map((finding) => '\n' + finding.text).join('');
  }
  function hexInfo(x, y) {
    if (!current) return null;
    const info = JSON.parse(resultText(call('evk_wb_hex', ['number', 'number'], [x, y])));
    return info.text === undefined ? null : info;
  }
  function hover(hex) {
    if (hex === hovered) return;
    hovered = hex;
    if (!hex) {
      current.hoverPath.setAttribute('d', '');
      $('readout').textContent = '';
      return;
    }
    current.hoverPath.setAttribute('d', hex.getAttribute('d'));
    $('readout').textContent = readout(Number(hex.dataset.x), Number(hex.dataset.y));
  }

  let drag = null;
  view.addEventListener('pointerdown', (event) => {
    if (!current || event.button !== 0 || event.target.closest('#overview')) return;
    drag = { x: event.clientX, y: event.clientY, moved: false };
    view.setPointerCapture(event.pointerId);
  });
  view.addEventListener('pointermove', (event) => {
    if (!current) return;
    if (drag) {
      const dx = event.clientX - drag.x, dy = event.clientY - drag.y;
      if (drag.moved || Math.abs(dx) + Math.abs(dy) > 3) {
        drag.moved = true;
        view.classList.add('dragging');
        panBy(dx, dy);
        drag.x = event.clientX;
        drag.y = event.clientY;
      }
      return;
    }
    const target = document.elementFromPoint(event.clientX, event.clientY);
    hover(target && stage.contains(target) ? target.closest('[data-x]') : null);
  });
  const endDrag = () => { drag = null; view.classList.remove('dragging'); };
  view.addEventListener('pointerup', endDrag);
  view.addEventListener('pointercancel', endDrag);
  view.addEventListener('pointerleave', () => { if (current && !drag) hover(null); });
  view.addEventListener('wheel', (event) => {
    if (!current) return;
    event.preventDefault();
    const box = view.getBoundingClientRect();
    zoom(event.deltaY < 0 ? kZoomStep : 1 / kZoomStep, event.clientX - box.left, event.clientY - box.top);
  }, { passive: false });
  document.addEventListener('keydown', (event) => {
    if (!current || event.target.tagName === 'INPUT') return;
    const keys = {
      '+': () => zoom(kZoomStep), '=': () => zoom(kZoomStep), '-': () => zoom(1 / kZoomStep),
      '0': fit, 'ArrowLeft': () => panBy(60, 0), 'ArrowRight': () => panBy(-60, 0),
      'ArrowUp': () => panBy(0, 60), 'ArrowDown': () => panBy(0, -60),
    };
    if (keys[event.key]) {
      event.preventDefault();
      keys[event.key]();
    }
  });
  // A press or a drag on the overview puts the view's centre there.
  let overviewDrag = false;
  function moveToOverviewPoint(event) {
    const box = $('overview').getBoundingClientRect();
    const bounds = mapBounds();
    const px = bounds.x + (event.clientX - box.left) / current.overviewScale;
    const py = bounds.y + (event.clientY - box.top) / current.overviewScale;
    viewBox.x = px - view.clientWidth / 2 / viewBox.scale;
    viewBox.y = py - view.clientHeight / 2 / viewBox.scale;
    applyView();
  }
  $('overview').addEventListener('pointerdown', (event) => {
    if (!current) return;
    overviewDrag = true;
    $('overview').setPointerCapture(event.pointerId);
    moveToOverviewPoint(event);
  });
  $('overview').addEventListener('pointermove', (event) => {
    if (current && overviewDrag) moveToOverviewPoint(event);
  });
  for (const kind of ['pointerup', 'pointercancel']) {
    $('overview').addEventListener(kind, () => { overviewDrag = false; });
  }
  window.addEventListener('resize', applyView);
  $('zoom-in').addEventListener('click', () => zoom(kZoomStep));
  $('zoom-out').addEventListener('click', () => zoom(1 / kZoomStep));
  $('fit').addEventListener('click', fit);
  for (const box of document.querySelectorAll('#filters input')) {
    box.addEventListener('change', () => {
      findingsList.classList.toggle('hide-' + box.dataset.severity, !box.checked);
      stage.classList.toggle('hide-' + box.dataset.severity, !box.checked);
    });
  }

  // --- opening and saving ----------------------------------------------------
  for (const id of ['open-files', 'open-folder']) {
    $(id).addEventListener('change', (event) => {
      open(Array.from(event.target.files));
      event.target.value = '';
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
    const entries = Array.from(event.dataTransfer.items || [])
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
    if (entries.length) {
      for (const entry of entries) await walk(entry);
      open(files);
    } else {
      open(event.dataTransfer.files);
    }
  });

  // Runs evkin ('ekm': the EVK map file of the map set shown) or evkout
  // ('pg': the three game files of the EVK map shown) for map number `nn`.
  function save(kind, nn) {
    if (!current) throw new Error('no map is open');
    const wanted = kind === 'ekm' ? 'set' : 'ekm';
    if ((kind !== 'ekm' && kind !== 'pg') || current.info.source !== wanted) {
      throw new Error(kind === 'ekm' ? 'an EVK map file is made from a map set file'
                                     : 'the game files are made from an EVK map file');
    }
    const run = JSON.parse(resultText(call(kind === 'ekm' ? 'evk_wb_evkin' : 'evk_wb_evkout',
                                           ['string'], [String(nn)])));
    const program = kind === 'ekm' ? 'evkin' : 'evkout';
    return {
      program, status: run.status, printed: run.printed,
      files: run.files.map((name) => ({
        name, bytes: resultBytes(call('evk_wb_read', ['string'], [run.folder + name])),
      })),
    };
  }
  function saveAndDownload(kind) {
    let result;
    try {
      result = save(kind, $('nn').value.trim());
    } catch (error) {
      addMessages(error.message + '\n');
      return;
    }
    addMessages('$ ' + result.program + ' ' + (kind === 'pg' ? current.entry.name + ' ' : '') +
                $('nn').value.trim() + result.printed + '\n' +
                '(' + result.program + ' status ' + result.status + ')\n');
    for (const file of result.files) {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([file.bytes], { type: 'application/octet-stream' }));
      link.download = file.name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }
  }
  $('save-ekm').addEventListener('click', () => saveAndDownload('ekm'));
  $('save-pg').addEventListener('click', () => saveAndDownload('pg'));

  // Files put into the page by `evkmap edit`: one opening per group.
  const preloaded = ready.then(async () => {
    const groups = JSON.parse($('evk-preload').textContent || '[]');
    for (const group of groups) {
      await open(group.map((file) => ({
        name: file.name,
        bytes: Uint8Array.from(atob(file.data), (c) => c.charCodeAt(0)),
      })));
    }
  });

  window.evkWorkbench = {
    // Resolves once the module is running and any preloaded maps are open.
    ready: () => preloaded,
    open,
    maps: () => maps.map((entry) => ({
      name: entry.name, folder: entry.folder, current: !!current && current.entry === entry,
    })),
    // Shows the map of that index in maps().
    show: (index) => { show(maps[index]); },
    // The map shown: its size and the number of hex elements drawn.
    map: () => current && {
      name: current.entry.name, W: current.info.W, H: current.info.H, source: current.info.source,
      worst: current.info.worst, unreadable: current.info.unreadable === 1,
      hexes: current.hexes.length,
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
    svg: () => resultText(module._evk_wb_svg(0)),
  };
})();
