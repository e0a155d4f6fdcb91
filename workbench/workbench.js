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
  // Editing: what a left drag does, the hexes selected ({x0, y0, x1, y1},
  // the corners as chosen, or null), the corner a shift-click keeps, and the
  // palette's tile.
  let mode = 'select';
  let selection = null, anchor = null;
  let tile = null;
  // Opened files' handles (File System Access), by folder and name, for a
  // save over the file itself.
  const handles = new Map();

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
    if (current && entry !== current.entry && unsaved() &&
        !window.confirm(current.entry.name + ' has edits not saved. Open ' + entry.name +
                        ' and drop them?')) {
      return;
    }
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
    selection = null;
    anchor = null;
    draw(entry, info);
    $('edit-message').textContent = '';
    const number = /(\d+)\.[^.]*$/.exec(entry.name);
    if (number) $('nn').value = String(Number(number[1]));
    setStatus(entry.name + ': ' + info.W + ' x ' + info.H + ' hexes' +
              (info.hexes !== info.W * info.H ? ', ' + info.hexes + ' of them read' : ''));
    fit();
  }

  // The parts of the picture's SVG text, by its lines: up to the hexes'
  // group, the hexes (a line each), what is drawn over them (roads,
  // markers) and the legend with the end.
  const kSvg = 'http://www.w3.org/2000/svg';
  function svgParts(text) {
    const lines = text.split('\n');
    const start = lines.indexOf('<g class="hexes">') + 1;
    let end = start;
    while (end < lines.length && lines[end].includes(' data-x="')) ++end;
    const legend = lines.findIndex((line) => line.startsWith('<g class="legend"'));
    if (start === 0 || legend < end + 2 || lines[end] !== '</g>' || lines[legend - 1] !== '</g>') return null;
    return { lines, head: lines.slice(0, start).join('\n'), hexes: lines.slice(start, end),
             over: lines.slice(end + 1, legend - 1), tail: lines.slice(legend).join('\n') };
  }
  function svgElements(lines) {
    const parsed = new DOMParser().parseFromString('<svg xmlns="' + kSvg + '">' + lines.join('\n') + '</svg>',
                                                   'image/svg+xml');
    return Array.from(parsed.documentElement.children, (element) => document.importNode(element, true));
  }
  // After an edit: only the hexes whose lines changed, and what is drawn
  // over the hexes, replaced in the picture shown (a whole new picture of
  // an 80 x 80 map takes the browser a tenth of a second and more); false
  // when the picture changed in other ways too.
  function updatePicture(text) {
    const was = current && current.svgParts, now = svgParts(text);
    if (!was || !now || was.head !== now.head || was.tail !== now.tail ||
        was.hexes.length !== now.hexes.length || was.hexes.length !== current.hexes.length) {
      return false;
    }
    const changed = [];
    now.hexes.forEach((line, i) => { if (line !== was.hexes[i]) changed.push(i); });
    const fresh = svgElements(changed.map((i) => now.hexes[i]));
    changed.forEach((i, k) => {
      current.hexes[i].replaceWith(fresh[k]);
      current.hexes[i] = fresh[k];
    });
    if (now.over.join('\n') !== was.over.join('\n')) {
      const hexesGroup = current.svg.querySelector('g.hexes');
      while (hexesGroup.nextSibling && hexesGroup.nextSibling !== current.selectionPath) {
        hexesGroup.nextSibling.remove();
      }
      for (const element of svgElements(now.over)) current.group.insertBefore(element, current.selectionPath);
    }
    current.svgParts = now;
    return true;
  }

  // Draws the map's picture and lists its findings, from the module's state;
  // `again`: the same map after an edit.
  function draw(entry, info, again) {
    const text = resultText(module._evk_wb_svg(1));
    if (again && updatePicture(text)) {
      current.info = info;
      overviewImage = null;
      hovered = null;
      current.hoverPath.setAttribute('d', '');
      showAll(info);
      return;
    }
    stage.innerHTML = text;
    const svg = stage.querySelector('svg');
    svg.removeAttribute('width');
    svg.removeAttribute('height');
    const group = svg.querySelector('g.hexes') ? svg.querySelector('g.hexes').parentNode : svg;
    const offset = /translate\(([-\d.]+)[ ,]+([-\d.]+)\)/.exec(group.getAttribute('transform') || '');
    const saved = current && current.entry === entry ? current.saved : undefined;
    current = {
      entry, info, svg, group, saved,
      left: offset ? Number(offset[1]) : 0,
      top: offset ? Number(offset[2]) : 0,
      hexes: Array.from(svg.querySelectorAll('[data-x]')),
      svgParts: svgParts(text),
    };
    hovered = null;
    selectedItem = null;
    view.classList.add('has-map');
    const picture = (tag, kind) => {
      const element = document.createElementNS('http://www.w3.org/2000/svg', tag);
      element.setAttribute('class', kind);
      group.appendChild(element);
      return element;
    };
    current.selectionPath = picture('path', 'wb-selection');
    current.strokePath = picture('path', 'wb-stroke');
    current.hoverPath = picture('path', 'wb-hover');
    current.selectedPath = picture('path', 'wb-selected');
    showLegend();
    showAll(info);
  }
  function showAll(info) {
    showFindings();
    showMapList();
    showEditing();
    $('readout').textContent = '';
    const edit = info.edit;
    $('save-ekm').disabled = info.source !== 'set' && !edit.name;
    $('save-pg').disabled = info.source !== 'ekm' && !edit.name;
  }

  // After an edit: the picture and the findings again, the view kept.
  function refresh(state) {
    const info = JSON.parse(state || resultText(module._evk_wb_state()));
    const keep = viewBox;
    draw(current.entry, info, true);
    viewBox = keep;
    applyView();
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
      if (finding.fix >= 0) {
        // The label comes from the style sheet, so the item's text stays check's line.
        const button = document.createElement('button');
        button.className = 'fix';
        button.dataset.label = 'Fix';
        button.dataset.fix = finding.fix;
        button.title = current.info.edit.fixes[finding.fix].what;
        button.addEventListener('click', (event) => {
          event.stopPropagation();
          fix(finding.fix);
        });
        item.appendChild(button);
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
    // As the hex line holds them, when it can be edited; else -1 is "not known".
    const values = ['TT1', 'TT2', 'TT3', 'PL', 'E2', 'E3']
      .map((key) => key + ' ' + (info.line ? info[key] : info[key] < 0 ? '-' : info[key])).join('  ');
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

  // A drag on the map: a pan (the middle button, or the left one in the pan
  // mode), a rectangle selected, a stroke painted or a road drawn.
  let drag = null;
  function hexAt(event) {
    const target = document.elementFromPoint(event.clientX, event.clientY);
    const hex = target && stage.contains(target) ? target.closest('[data-x]') : null;
    return hex && { x: Number(hex.dataset.x), y: Number(hex.dataset.y) };
  }
  view.addEventListener('pointerdown', (event) => {
    if (!current || event.target.closest('#overview')) return;
    if (event.button !== 0 && event.button !== 1) return;
    const kind = event.button === 1 || mode === 'pan' ? 'pan' : mode;
    const at = hexAt(event);
    drag = { kind, x: event.clientX, y: event.clientY, moved: false, shift: event.shiftKey };
    if (event.button === 1) event.preventDefault();
    view.setPointerCapture(event.pointerId);
    if (kind === 'select' && at) {
      if (!(event.shiftKey && anchor)) anchor = at;
      select(anchor.x, anchor.y, at.x, at.y);
    } else if (kind === 'paint' && at) {
      drag.stroke = [at];
      showStroke(drag.stroke);
    } else if (kind === 'road' && at) {
      drag.from = at;
    }
  });
  view.addEventListener('pointermove', (event) => {
    if (!current) return;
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
        select(anchor.x, anchor.y, at.x, at.y);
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
  });
  const endDrag = () => {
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
  view.addEventListener('auxclick', (event) => event.preventDefault());
  // No text selected and nothing dragged away by a drag on the map: the
  // browser's drag of a selection would end the pointer's events.
  view.addEventListener('mousedown', (event) => { if (!event.target.closest('input')) event.preventDefault(); });
  view.addEventListener('dragstart', (event) => event.preventDefault());
  view.addEventListener('pointerleave', () => { if (current && !drag) hover(null); });
  view.addEventListener('wheel', (event) => {
    if (!current) return;
    event.preventDefault();
    const box = view.getBoundingClientRect();
    zoom(event.deltaY < 0 ? kZoomStep : 1 / kZoomStep, event.clientX - box.left, event.clientY - box.top);
  }, { passive: false });
  document.addEventListener('keydown', (event) => {
    if (!current) return;
    if ((event.ctrlKey || event.metaKey) && (event.key === 'z' || event.key === 'Z' || event.key === 'y')) {
      if (event.target.tagName === 'INPUT' && event.target.type === 'text') return;
      event.preventDefault();
      if (event.key === 'y' || event.shiftKey) redo(); else undo();
      return;
    }
    if (event.target.tagName === 'INPUT' || event.ctrlKey || event.metaKey || event.altKey) return;
    const modeKeys = { s: 'select', p: 'paint', r: 'road', h: 'pan' };
    if (modeKeys[event.key]) {
      setMode(modeKeys[event.key]);
      return;
    }
    const keys = {
      'Escape': () => { anchor = null; select(); },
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


  // --- editing ---------------------------------------------------------------
  // Every edit is a step of the module's edit session (evkmap's EditSession):
  // the page only says which hexes and values, and shows what the session
  // then holds.
  const kFormFields = ['bmp', 'TT1', 'TT2', 'TT3', 'PL', 'E2', 'E3', 'RC'];
  const kSideShort = { 'north': 'N', 'north-east': 'NE', 'south-east': 'SE', 'south': 'S',
                       'south-west': 'SW', 'north-west': 'NW' };

  function setEditMessage(text) { $('edit-message').textContent = text; }
  function setMode(name) {
    mode = name;
    for (const box of document.querySelectorAll('#modes input')) box.checked = box.value === name;
    for (const kind of ['select', 'paint', 'road', 'pan']) view.classList.toggle('mode-' + kind, kind === name);
  }
  for (const box of document.querySelectorAll('#modes input')) {
    box.addEventListener('change', () => { if (box.checked) setMode(box.value); });
  }
  setMode('select');

  // The outcome of one of the session's edits: refused with its message,
  // or made (the picture and the findings follow).
  // How long the last edit took: the module's step with the findings and
  // the state after it, and the redraw of the picture and the lists.
  const timing = { step: 0, redraw: 0 };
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
    if (!current) throw new Error('no map is open');
  }
  function area() {
    if (!selection) throw new Error('no hex is selected');
    return [selection.x0, selection.y0, selection.x1, selection.y1];
  }

  // Selects the hexes from (x0, y0) to (x1, y1) (one hex without x1, y1;
  // none without arguments); gives the selection's positions.
  function select(x0, y0, x1, y1) {
    needMap();
    if (x0 === undefined) {
      selection = null;
    } else {
      const W = current.info.W, H = current.info.H;
      const inside = (v, n) => Math.max(0, Math.min(n - 1, Math.round(Number(v))));
      selection = { x0: inside(x0, W), y0: inside(y0, H),
                    x1: inside(x1 === undefined ? x0 : x1, W), y1: inside(y1 === undefined ? y0 : y1, H) };
    }
    showSelection();
    return selected();
  }
  function selected() {
    if (!selection) return null;
    const s = selection;
    return { x0: Math.min(s.x0, s.x1), y0: Math.min(s.y0, s.y1), x1: Math.max(s.x0, s.x1),
             y1: Math.max(s.y0, s.y1), hexes: (Math.abs(s.x1 - s.x0) + 1) * (Math.abs(s.y1 - s.y0) + 1) };
  }
  function outline(hexes) {
    return hexes.map((h) => { const e = hexElement(h.x, h.y); return e ? e.getAttribute('d') : ''; }).join('');
  }
  function selectedHexes() {
    const s = selected(), list = [];
    if (!s) return list;
    for (let y = s.y0; y <= s.y1; ++y) for (let x = s.x0; x <= s.x1; ++x) list.push({ x, y });
    return list;
  }
  function showStroke(hexes) {
    if (current) current.strokePath.setAttribute('d', outline(hexes));
  }
  function showSelection() {
    if (!current) return;
    const s = selected();
    current.selectionPath.setAttribute('d', s ? outline(selectedHexes()) : '');
    $('selection').textContent = !s ? 'Click a hex to select it; shift-click or drag for a rectangle.'
      : s.hexes === 1 ? 'Selected: (' + s.x0 + ', ' + s.y0 + ')'
      : 'Selected: (' + s.x0 + ', ' + s.y0 + ') to (' + s.x1 + ', ' + s.y1 + '), ' + s.hexes + ' hexes';
    showForm();
  }

  // The form: each field's value where the selected hexes agree on it,
  // empty where they differ; RC's road directions as six toggles.
  function showForm() {
    const fields = $('fields'), toggles = $('road-toggles');
    const edit = current.info.edit;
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

  function showPalette() {
    const box = $('palette');
    box.textContent = '';
    const tiles = JSON.parse(resultText(module._evk_wb_palette()));
    for (const entry of tiles) {
      const button = document.createElement('button');
      button.textContent = entry.bmp;
      button.dataset.bmp = entry.bmp;
      button.title = 'tile ' + entry.bmp + (entry.used ? ', on ' + entry.used + ' hexes' : ', not on the map') +
        (entry.entry ? '; mapset.txt: TT1 ' + entry.TT1 + ' TT2 ' + entry.TT2 + ' TT3 ' + entry.TT3 +
                       ' PL ' + entry.PL + ' E2 ' + entry.E2 + ' E3 ' + entry.E3 : '');
      // In the colour of its terrain on the map, where a hex has it.
      const hex = hexElement(entry.x, entry.y);
      if (hex) button.style.background = getComputedStyle(hex).fill;
      if (entry.bmp === tile) button.className = 'chosen';
      button.addEventListener('click', () => chooseTile(entry.bmp));
      box.appendChild(button);
    }
  }
  function chooseTile(bmp) {
    tile = bmp;
    for (const button of document.querySelectorAll('#palette button')) {
      button.classList.toggle('chosen', Number(button.dataset.bmp) === bmp);
    }
    $('fill').disabled = !selection || !current.info.edit.editable;
  }
  $('fill').addEventListener('click', () => { if (tile !== null) paint(tile); });

  function showFixes() {
    const fixes = current.info.edit.fixes;
    const list = $('fix-list');
    list.textContent = '';
    const answered = new Set(current.info.findings.map((finding) => finding.fix));
    fixes.forEach((fixed, i) => {
      if (answered.has(i)) return;  // its finding has the button
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.textContent = 'Fix';
      button.addEventListener('click', () => fix(i));
      item.append('line ' + fixed.line + ': ' + fixed.what + ' [' + fixed.check + '] ', button);
      list.appendChild(item);
    });
    $('fix-all').disabled = fixes.length === 0;
  }
  $('fix-all').addEventListener('click', () => fixAll());

  // The edit panel and the undo buttons, from the module's state.
  function showEditing() {
    const edit = current.info.edit;
    $('edit').hidden = false;
    $('edit-why').textContent = edit.editable ? '' : edit.why;
    $('undo').disabled = edit.undo === 0;
    $('redo').disabled = edit.redo === 0;
    if (selection && (selection.x0 >= current.info.W || selection.y0 >= current.info.H)) selection = null;
    showPalette();
    showSelection();
    showFixes();
  }

  // The edits, each one step of the session.
  function timed(run) {
    const start = performance.now();
    const json = run();
    const state = resultText(module._evk_wb_state());
    timing.step = performance.now() - start;
    return outcomeOf(json, state);
  }
  function set(fields) {
    needMap();
    const values = current.info.edit.ranges.map((range) => {
      const key = Object.keys(fields).find((k) => k.toLowerCase() === range.name.toLowerCase());
      const value = key === undefined ? '' : String(fields[key]).trim().replace(/\s+/g, '_');
      return value === '' ? '-' : value;
    });
    for (const key of Object.keys(fields)) {
      if (!current.info.edit.ranges.some((range) => range.name.toLowerCase() === key.toLowerCase())) {
        throw new Error('no field ' + key + ': the fields are ' + kFormFields.join(' '));
      }
    }
    return timed(() => resultText(call('evk_wb_set', ['number', 'number', 'number', 'number', 'string'],
                                     [...area(), values.join(' ')])));
  }
  function paint(bmp) {
    needMap();
    return timed(() => resultText(call('evk_wb_fill', ['number', 'number', 'number', 'number', 'number'],
                                     [...area(), Number(bmp)])));
  }
  function paintStroke(bmp, hexes) {
    needMap();
    return timed(() => resultText(call('evk_wb_paint', ['number', 'string'],
                                     [Number(bmp), hexes.map((h) => h.x + ' ' + h.y).join(' ')])));
  }
  function road(x0, y0, x1, y1, on) {
    needMap();
    return timed(() => resultText(call('evk_wb_road', ['number', 'number', 'number', 'number', 'number'],
                                     [x0, y0, x1, y1, on === false ? 0 : 1])));
  }
  function fix(index) {
    needMap();
    return timed(() => resultText(call('evk_wb_fix', ['number'], [index])));
  }
  function fixAll() {
    needMap();
    return timed(() => resultText(module._evk_wb_fix_all()));
  }
  function undo() {
    needMap();
    return timed(() => resultText(call('evk_wb_undo', ['number'], [0])));
  }
  function redo() {
    needMap();
    return timed(() => resultText(call('evk_wb_undo', ['number'], [1])));
  }
  $('undo').addEventListener('click', () => undo());
  $('redo').addEventListener('click', () => redo());
  function text() {
    return current ? resultBytes(module._evk_wb_text()) : new Uint8Array();
  }
  function sameBytes(a, b) {
    return a.length === b.length && a.every((v, i) => v === b[i]);
  }
  // Whether the map shown has edits that no save wrote.
  function unsaved() {
    if (!current || !current.info.edit.name) return false;
    return current.saved ? !sameBytes(text(), current.saved) : current.info.edit.unsaved === 1;
  }
  window.addEventListener('beforeunload', (event) => {
    if (!unsaved()) return;
    event.preventDefault();
    event.returnValue = '';
  });

  // --- opening and saving ----------------------------------------------------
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
      } catch (error) {
        return;  // the user cancelled
      }
      const files = await Promise.all(picked.map((handle) => handle.getFile()));
      const folder = '/maps/' + (openings + 1);
      for (const handle of picked) handles.set(folder + '/' + handle.name, handle);
      open(files);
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
    const folder = '/maps/' + (openings + 1);
    for (const handle of await handlesDropped) {
      if (handle && handle.kind === 'file') handles.set(folder + '/' + handle.name, handle);
    }
    open(opened);
  });

  // The files a save writes, for map number `nn`: 'ekm', the EVK map file as
  // the edit session holds it (for a map set not edited, what evkin writes
  // from it for that number); 'pg', the three game files that evkout writes
  // from that EVK map file.
  function save(kind, nn) {
    if (!current) throw new Error('no map is open');
    const edit = current.info.edit;
    if (kind === 'ekm' && edit.name && (current.info.source === 'ekm' || edit.edited)) {
      return { program: 'edit', status: 0, printed: '', files: [{ name: edit.name, bytes: text() }] };
    }
    const wanted = kind === 'ekm' ? 'set' : 'ekm';
    if ((kind !== 'ekm' && kind !== 'pg') || (current.info.source !== wanted && !edit.name)) {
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
  function download(file) {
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
    const handle = handles.get(current.entry.folder + '/' + current.entry.name);
    if (!handle || file.name !== current.entry.name || !handle.createWritable) return false;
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
    if (!current) return;
    const errors = current.info.findings.filter((finding) => finding.severity === 'error').length;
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
      current.saved = file.bytes;
      addMessages((over ? 'saved over ' : 'downloaded ') + file.name + '\n');
      return;
    }
    addMessages('$ ' + result.program + ' ' + (kind === 'pg' ? (current.info.edit.name || current.entry.name) + ' ' : '') +
                $('nn').value.trim() + result.printed + '\n' +
                '(' + result.program + ' status ' + result.status + ')\n');
    for (const file of result.files) download(file);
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
    // Editing (see the README): each edit is one step of the map's edit
    // session, and gives {refused, changed, message}.
    select, selection: selected, set, paint, road, fix, fixAll, undo, redo,
    paintStroke: (bmp, hexes) => paintStroke(bmp, hexes),
    fixes: () => (current ? current.info.edit.fixes : []),
    edit: () => current && Object.assign({}, current.info.edit, { unsaved: unsaved() }),
    mode: (name) => { if (name !== undefined) setMode(name); return mode; },
    tile: (bmp) => { if (bmp !== undefined) chooseTile(Number(bmp)); return tile; },
    text: () => decoder.decode(text()),
    // The milliseconds the last edit took: the module's step with its
    // findings and state, and the page's redraw after it.
    timing: () => Object.assign({}, timing),
  };
})();
