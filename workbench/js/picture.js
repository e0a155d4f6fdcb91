// The map's picture: the SVG of `evkmap render` as the module gives it,
// put on the stage, its hexes, and the outlines the page draws over them
// (the selection, a stroke being painted, the hex under the pointer, the
// hex of the finding selected).
import { $ } from './dom.js';
import { current } from './document.js';

// The game's geometry, as the picture draws it: columns 45 units apart,
// hexes 60 wide and 50 high, every odd column 25 lower.
export const kColumnStep = 45;
export const kHexWidth = 60;
export const kHexHeight = 50;
const kOddDrop = 25;

const view = $('view'), stage = $('stage');

// {svg, group (of the hexes and what is drawn over them), left, top (the
// group's offset), hexes (their elements, row by row), svgParts, outlines
// ({selection, stroke, hover, selected} paths)}, or null.
let picture = null;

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
// Whether the style `shown` can stay for `fresh`: they differ only in that
// `shown` has the rules of the markers (which the picture leaves out when
// no hex has a finding), which then apply to nothing. A new style would
// have the browser work out the style of every hex again.
function keptStyle(shown, fresh) {
  const withoutMarks = (css) => css.replace(/(\.marker[^{]*|#highlight)\{[^}]*\}/g, '');
  return shown.tagName === 'style' && shown.textContent.includes('.marker{') &&
    withoutMarks(shown.textContent) === withoutMarks(fresh.textContent);
}

// After an edit: only the hexes whose lines changed, and what is drawn
// over the hexes, replaced in the picture shown (a whole new picture of
// an 80 x 80 map takes the browser a tenth of a second and more); the
// lines before the hexes (the title, the style, the coordinates) and after
// what is drawn over them (the legend, the notes) where they changed.
// Gives the indexes of the hexes replaced and whether the legend changed,
// or null when the picture changed in other ways too (its size).
export function updatePicture(text) {
  const was = picture && picture.svgParts, now = svgParts(text);
  if (!was || !now || was.hexes.length !== now.hexes.length || was.hexes.length !== picture.hexes.length) {
    return null;
  }
  const head = (parts) => parts.head.split('\n');
  const wasHead = head(was), nowHead = head(now);
  // The head: the XML declaration and the <svg> tag, the lines of the
  // elements before the hexes' group, its group's and its own tags.
  const open = nowHead.findIndex((line) => line.startsWith('<svg')) + 1;
  const tags = (lines) => [lines.slice(0, open), lines.slice(-2)].join('\n');
  if (open === 0 || wasHead.length !== nowHead.length || tags(wasHead) !== tags(nowHead)) return null;
  if (was.head !== now.head) {
    const before = [];
    for (let node = picture.svg.firstElementChild; node && node !== picture.group; node = node.nextElementSibling) {
      if (!node.hasAttribute('data-wb')) before.push(node);  // the page's own decoration is not render's
    }
    const fresh = svgElements(nowHead.slice(open, -2));
    if (fresh.length !== before.length) return null;
    let restyled = false;
    before.forEach((node, i) => {
      if (node.outerHTML === fresh[i].outerHTML || keptStyle(node, fresh[i])) return;
      restyled = restyled || node.tagName === 'style';
      node.replaceWith(fresh[i]);
      fills = null;
    });
    if (restyled) {
      for (const node of picture.svg.querySelectorAll('[data-wb]')) node.remove();
      decorate(picture.svg);
    }
  }
  const changed = [];
  now.hexes.forEach((line, i) => { if (line !== was.hexes[i]) changed.push(i); });
  const fresh = svgElements(changed.map((i) => now.hexes[i]));
  changed.forEach((i, k) => {
    picture.hexes[i].replaceWith(fresh[k]);
    picture.hexes[i] = fresh[k];
  });
  if (now.over.join('\n') !== was.over.join('\n')) updateOver(bandedRoads(svgElements(now.over)));
  const legend = now.tail !== was.tail;
  if (legend) {
    while (picture.group.nextSibling) picture.group.nextSibling.remove();
    const lines = now.tail.split('\n').filter((line) => line && line !== '</svg>');
    for (const element of svgElements(lines)) picture.svg.appendChild(element);
  }
  picture.svgParts = now;
  return { changed, legend };
}

// The roads' paths cut into bands two rows of hexes high, each band a path
// of its own (one for every band, empty or not): an edit of a road draws
// its band again rather than every road of the map, which the arrows of
// thousands of one-way roads make slow.
const kRoadBand = 2 * kHexHeight;
function bandedRoads(elements) {
  const bands = Math.ceil(picture.height / kRoadBand) + 1;
  const banded = [];
  for (const element of elements) {
    if (element.tagName !== 'path' || !element.classList.contains('road')) {
      banded.push(element);
      continue;
    }
    const pieces = Array.from({ length: bands }, () => []);
    for (const segment of (element.getAttribute('d') || '').match(/M[^M]*/g) || []) {
      const y = Number(/^M[-\d.]+ ([-\d.]+)/.exec(segment)?.[1]);
      pieces[Math.min(bands - 1, Math.max(0, Math.floor(y / kRoadBand) || 0))].push(segment);
    }
    for (const piece of pieces) {
      const path = element.cloneNode(false);
      path.setAttribute('d', piece.join(''));
      banded.push(path);
    }
  }
  return banded;
}
// What is drawn over the hexes replaced by `fresh`: an element the same as
// the one shown stays, a road band changed takes its new path, and the
// rest is replaced whole when the elements are not the same in kind.
function updateOver(fresh) {
  const hexesGroup = picture.svg.querySelector('g.hexes'), shown = [];
  for (let node = hexesGroup.nextElementSibling; node && node !== picture.outlines.selection;
    node = node.nextElementSibling) {
    shown.push(node);
  }
  const sameKind = (a, b) => a.tagName === b.tagName && a.getAttribute('class') === b.getAttribute('class');
  if (shown.length === fresh.length && shown.every((node, i) => sameKind(node, fresh[i]))) {
    shown.forEach((node, i) => {
      if (node.classList.contains('road')) {
        if (node.getAttribute('d') !== fresh[i].getAttribute('d')) node.setAttribute('d', fresh[i].getAttribute('d'));
      } else if (!node.isEqualNode(fresh[i])) {
        node.replaceWith(fresh[i]);
      }
    });
    return;
  }
  while (hexesGroup.nextSibling && hexesGroup.nextSibling !== picture.outlines.selection) {
    hexesGroup.nextSibling.remove();
  }
  for (const element of fresh) picture.group.insertBefore(element, picture.outlines.selection);
}

// A whole new picture on the stage, from its SVG text.
export function showPicture(text) {
  fills = null;
  stage.innerHTML = text;
  const svg = stage.querySelector('svg');
  // A unit of the picture a pixel: the view scales the whole (frame).
  if (svg.viewBox.baseVal) {
    svg.setAttribute('width', svg.viewBox.baseVal.width);
    svg.setAttribute('height', svg.viewBox.baseVal.height);
  }
  decorate(svg);
  const group = svg.querySelector('g.hexes') ? svg.querySelector('g.hexes').parentNode : svg;
  const offset = /translate\(([-\d.]+)[ ,]+([-\d.]+)\)/.exec(group.getAttribute('transform') || '');
  picture = {
    svg, group,
    left: offset ? Number(offset[1]) : 0,
    top: offset ? Number(offset[2]) : 0,
    width: svg.viewBox.baseVal ? svg.viewBox.baseVal.width : 0,
    height: svg.viewBox.baseVal ? svg.viewBox.baseVal.height : 0,
    hexes: Array.from(svg.querySelectorAll('[data-x]')),
    svgParts: svgParts(text),
  };
  view.classList.add('has-map');
  const element = (tag, kind) => {
    const made = document.createElementNS('http://www.w3.org/2000/svg', tag);
    made.setAttribute('class', kind);
    group.appendChild(made);
    return made;
  };
  const roads = Array.from(group.querySelectorAll(':scope > path.road'));
  for (const road of roads) road.replaceWith(...bandedRoads([road]));
  picture.outlines = {
    selection: element('path', 'wb-selection'),
    stroke: element('path', 'wb-stroke'),
    hover: element('path', 'wb-hover'),
    selected: element('path', 'wb-selected'),
    places: element('path', 'wb-places'),
    changed: element('path', 'wb-changed'),
    cursor: element('path', 'wb-cursor'),
  };
}

// The legend's part of the picture, in its units, from where the picture
// puts the legend's elements rather than from the browser's measure of its
// text (which every browser makes its own way, and Firefox makes 0 x 0 for
// a legend just added): its column, from its elements' left edge to the
// picture's right one, and its rows, from a line above its first text's
// baseline to the descent below its last.
const kLegendLine = 16, kLegendDescent = 5;
function legendBounds(legend, pictureWidth) {
  const xs = [], baselines = [];
  for (const element of legend.children) {
    if (element.hasAttribute('x')) xs.push(Number(element.getAttribute('x')));
    if (element.tagName === 'text') baselines.push(Number(element.getAttribute('y')));
  }
  if (xs.length === 0 || baselines.length === 0) return null;
  const x = Math.min(...xs), y = Math.min(...baselines) - kLegendLine;
  return { x, y, width: pictureWidth - x, height: Math.max(...baselines) + kLegendDescent - y };
}
export function showLegend() {
  const legend = picture.svg.querySelector('g.legend');
  const box = $('legend');
  box.textContent = '';
  if (!legend) return;
  const bounds = legendBounds(legend, picture.width);
  if (!bounds) return;
  const svg = picture.svg.cloneNode(false);
  svg.removeAttribute('style');
  svg.removeAttribute('data-scale');
  svg.appendChild(picture.svg.querySelector('style').cloneNode(true));
  svg.appendChild(legend.cloneNode(true));
  // A margin for the roads' round ends, which reach past the column.
  const margin = 4;
  svg.setAttribute('viewBox', [bounds.x - margin, bounds.y - margin, bounds.width + 2 * margin,
                               bounds.height + 2 * margin].join(' '));
  svg.setAttribute('width', Math.ceil(bounds.width + 2 * margin));
  svg.setAttribute('height', Math.ceil(bounds.height + 2 * margin));
  box.appendChild(svg);
}

// Draws one of the outlines ('selection', 'stroke', 'hover', 'selected',
// 'places', 'changed', 'cursor') as the path `d`, '' for none; one that has
// it already is left, so that the picture is not drawn again for it.
export function outline(kind, d) {
  const path = picture.outlines[kind];
  if (path.getAttribute('d') !== d) path.setAttribute('d', d);
}

// What the view shows of the picture: its point (x, y) at the view's top
// left corner, `scale` pixels to a unit. The picture drawn is moved and
// scaled as a whole, a transform of its layer, which the browser composes
// without drawing any hex again; a scale changed is drawn sharp again once
// the view has rested (a new layer then).
let sharpen = null, blurred = false;
export function frame(x, y, scale) {
  const svg = picture.svg;
  blurred = blurred || svg.dataset.scale !== String(scale);
  svg.style.transform = 'translate(' + (-x * scale) + 'px, ' + (-y * scale) + 'px) scale(' + scale + ')';
  svg.dataset.scale = String(scale);
  clearTimeout(sharpen);
  if (!blurred) return;
  sharpen = setTimeout(() => {
    blurred = false;
    roadWidth(svg, scale);
    svg.style.willChange = 'auto';
    requestAnimationFrame(() => requestAnimationFrame(() => { svg.style.willChange = ''; }));
  }, 300);
}

// Roads thicken with zoom, and are never thinner on screen than a few
// pixels: their width in the picture's units, set as the view rests.
const kRoadUnits = 4, kRoadPixels = 3;
function roadWidth(svg, scale) {
  svg.style.setProperty('--wb-road', String(Math.max(kRoadUnits, kRoadPixels / scale)));
}

// Each terrain drawn with a glyph as well as its colour, so that the map
// reads in greyscale too: a mark per terrain class of the picture's style
// in the upper left of each hex of it (its centre keeps the colour alone),
// shown while the stage has the class "marks" (they cost an 80 x 80 map's
// edits some milliseconds); and an arrow on each one-way road.
const kGlyphs = [
  '<circle cx="0.3" cy="0.3" r="0.07"/>',
  '<path d="M0.22 0.22l0.16 0.16M0.38 0.22l-0.16 0.16" fill="none" stroke-width="0.04"/>',
  '<path d="M0.3 0.2v0.2M0.2 0.3h0.2" fill="none" stroke-width="0.04"/>',
  '<path d="M0.3 0.2l0.09 0.17h-0.18z"/>',
  '<rect x="0.23" y="0.23" width="0.14" height="0.14"/>',
  '<path d="M0.18 0.26q0.06-0.06 0.12 0t0.12 0M0.18 0.36q0.06-0.06 0.12 0t0.12 0" fill="none" stroke-width="0.035"/>',
  '<circle cx="0.3" cy="0.3" r="0.08" fill="none" stroke-width="0.035"/>',
  '<path d="M0.3 0.19l0.1 0.11-0.1 0.11-0.1-0.11z"/>',
  '<path d="M0.2 0.24h0.2M0.2 0.3h0.2M0.2 0.36h0.2" fill="none" stroke-width="0.03"/>',
  '<path d="M0.24 0.2v0.2M0.3 0.2v0.2M0.36 0.2v0.2" fill="none" stroke-width="0.03"/>',
  '<path d="M0.3 0.4l0.09-0.17h-0.18z"/>',
  '<path d="M0.2 0.2h0.2v0.2h-0.2z" fill="none" stroke-width="0.035"/>',
  '<circle cx="0.24" cy="0.3" r="0.045"/><circle cx="0.36" cy="0.3" r="0.045"/>',
];
function decorate(svg) {
  const style = svg.querySelector('style');
  const classes = [];
  for (const rule of (style && style.sheet ? style.sheet.cssRules : [])) {
    if (rule.selectorText && /^\.[\w-]+$/.test(rule.selectorText) && rule.style.fill &&
        rule.selectorText !== '.road') {
      classes.push(rule.selectorText.slice(1));
    }
  }
  classes.sort();
  const ns = 'http://www.w3.org/2000/svg';
  const defs = document.createElementNS(ns, 'defs');
  defs.setAttribute('data-wb', '');
  let markup = '<marker id="wb-one-way" viewBox="0 0 10 10" refX="5" refY="5" markerWidth="3" ' +
    'markerHeight="3" orient="auto"><path d="M0 0L10 5L0 10z" fill="#ff20d0" stroke="#fff" stroke-width="1"/></marker>';
  let rules = '#stage .road{stroke-width:var(--wb-road,4)}' +
    '#stage .road.broken{marker-end:url(#wb-one-way);marker-mid:url(#wb-one-way)}';
  // Clear terrain is drawn with its colour alone; each other one's glyph is
  // a marker at the first corner of the hex's outline (its left one), in
  // units of the hex's box, so that the hex's own fill stays its colour.
  classes.filter((name) => name !== 'clear').forEach((name, i) => {
    const glyph = kGlyphs[i % kGlyphs.length];
    markup += '<marker id="wb-terrain-' + name + '" markerUnits="userSpaceOnUse" viewBox="0 0 1 1" ' +
      'preserveAspectRatio="none" markerWidth="' + kHexWidth + '" markerHeight="' + kHexHeight +
      '" refX="0" refY="0.5" orient="0"><g fill="#000" stroke="#000" stroke-width="0" opacity="0.55">' + glyph + '</g></marker>';
    rules += '#stage.marks .hexes path.' + name + '{marker-start:url(#wb-terrain-' + name + ')}';
  });
  defs.innerHTML = markup;
  svg.insertBefore(defs, svg.firstChild);
  const sheet = document.createElementNS(ns, 'style');
  sheet.setAttribute('data-wb', '');
  sheet.textContent = rules;
  // After the picture's own style, which the legend and the palette read.
  if (style) style.after(sheet); else svg.insertBefore(sheet, defs);
}

// The fill of the hexes of a class (a terrain's), as the picture's style
// gives it: read from its rules, which needs no style of any element worked
// out (on a page just made, that would be every hex's), else from the
// element.
let fills = null;
export function fillOf(hex) {
  const kind = hex.getAttribute('class');
  if (!fills) {
    fills = new Map();
    const style = picture.svg.querySelector('style');
    for (const rule of (style && style.sheet ? style.sheet.cssRules : [])) {
      if (rule.selectorText && /^\.[\w-]+$/.test(rule.selectorText) && rule.style.fill) {
        fills.set(rule.selectorText.slice(1), rule.style.fill);
      }
    }
  }
  if (!fills.has(kind)) fills.set(kind, getComputedStyle(hex).fill);
  return fills.get(kind);
}

// The hexes' elements, row by row.
export function hexes() { return picture.hexes; }
export function hexElement(x, y) {
  const shown = current();
  if (!shown || x < 0 || y < 0 || x >= shown.info.W) return null;
  return picture.hexes[y * shown.info.W + x] || null;
}
export function hexCentre(x, y) {
  return {
    x: picture.left + kHexWidth / 2 + kColumnStep * x,
    y: picture.top + kHexHeight / 2 + kHexHeight * y + (x % 2 ? kOddDrop : 0),
  };
}
export function mapBounds() {
  const info = current().info;
  const columns = Math.max(info.columns, 1), rows = Math.max(info.rows, 1);
  return {
    x: picture.left, y: picture.top,
    width: kColumnStep * (columns - 1) + kHexWidth,
    height: kHexHeight * rows + (columns > 1 ? kOddDrop : 0),
  };
}
