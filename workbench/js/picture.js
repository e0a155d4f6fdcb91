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
// After an edit: only the hexes whose lines changed, and what is drawn
// over the hexes, replaced in the picture shown (a whole new picture of
// an 80 x 80 map takes the browser a tenth of a second and more); false
// when the picture changed in other ways too.
export function updatePicture(text) {
  const was = picture && picture.svgParts, now = svgParts(text);
  if (!was || !now || was.head !== now.head || was.tail !== now.tail ||
      was.hexes.length !== now.hexes.length || was.hexes.length !== picture.hexes.length) {
    return false;
  }
  const changed = [];
  now.hexes.forEach((line, i) => { if (line !== was.hexes[i]) changed.push(i); });
  const fresh = svgElements(changed.map((i) => now.hexes[i]));
  changed.forEach((i, k) => {
    picture.hexes[i].replaceWith(fresh[k]);
    picture.hexes[i] = fresh[k];
  });
  if (now.over.join('\n') !== was.over.join('\n')) {
    const hexesGroup = picture.svg.querySelector('g.hexes');
    while (hexesGroup.nextSibling && hexesGroup.nextSibling !== picture.outlines.selection) {
      hexesGroup.nextSibling.remove();
    }
    for (const element of svgElements(now.over)) picture.group.insertBefore(element, picture.outlines.selection);
  }
  picture.svgParts = now;
  return true;
}

// A whole new picture on the stage, from its SVG text.
export function showPicture(text) {
  stage.innerHTML = text;
  const svg = stage.querySelector('svg');
  svg.removeAttribute('width');
  svg.removeAttribute('height');
  const group = svg.querySelector('g.hexes') ? svg.querySelector('g.hexes').parentNode : svg;
  const offset = /translate\(([-\d.]+)[ ,]+([-\d.]+)\)/.exec(group.getAttribute('transform') || '');
  picture = {
    svg, group,
    left: offset ? Number(offset[1]) : 0,
    top: offset ? Number(offset[2]) : 0,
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
  picture.outlines = {
    selection: element('path', 'wb-selection'),
    stroke: element('path', 'wb-stroke'),
    hover: element('path', 'wb-hover'),
    selected: element('path', 'wb-selected'),
    places: element('path', 'wb-places'),
  };
}

export function showLegend() {
  const legend = picture.svg.querySelector('g.legend');
  const box = $('legend');
  box.textContent = '';
  if (!legend) return;
  const svg = picture.svg.cloneNode(false);
  svg.removeAttribute('viewBox');
  svg.appendChild(picture.svg.querySelector('style').cloneNode(true));
  svg.appendChild(legend.cloneNode(true));
  box.appendChild(svg);
  const bounds = legend.getBBox();
  svg.setAttribute('viewBox', [bounds.x - 2, bounds.y - 2, bounds.width + 4, bounds.height + 4].join(' '));
  svg.setAttribute('width', Math.ceil(bounds.width + 4));
  svg.setAttribute('height', Math.ceil(bounds.height + 4));
}

// Draws one of the outlines ('selection', 'stroke', 'hover', 'selected')
// as the path `d`, '' for none.
export function outline(kind, d) { picture.outlines[kind].setAttribute('d', d); }

// What the view shows of the picture: the part from (x, y), width by
// height units of it.
export function frame(x, y, width, height) {
  picture.svg.setAttribute('viewBox', [x, y, width, height].join(' '));
  picture.svg.setAttribute('preserveAspectRatio', 'xMinYMin meet');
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
