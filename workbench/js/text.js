// The text view: the file's own lines beside the map, in step with it. A
// hex selected shows its line, a click on a line selects its hex, findings
// are marked at their line and column, and the places where a line shift
// may start are listed with what the file shows for each. Lines are
// changed, put in and taken out as steps of the edit session; the module
// reads and checks them, the view only shows its bytes.
import { $ } from './dom.js';
import { current, lineCount, lines, setLines, hexLines, places, choose } from './document.js';
import { hexElement, outline } from './picture.js';
import { centreOn } from './view.js';
import { select, onSelection, stepOf } from './tools.js';

const kLineHeight = 16;
const scroller = $('text-scroll'), body = $('text-lines');
const editorBox = $('text-editor-box'), editor = $('text-editor');

let count = 0;
let lineOfHex = [];          // the line of each hex read
let hexOfLine = new Map();   // the hex of each hex line
let marks = new Map();       // line -> {severity, column, text}
let placeLines = new Set();  // lines a shift may start at
let currentLine = 0;
let editing = null;          // {from, count, cr} while the editor is open

// A byte as the view shows it: control bytes and DEL as their symbols,
// bytes above 127 as their hex value, each marked; the rest as it is.
function shownChar(code) {
  if (code < 32) return { text: String.fromCharCode(0x2400 + code), odd: 'byte ' + code };
  if (code === 127) return { text: '\u2421', odd: 'byte 127' };
  if (code > 127) return { text: code.toString(16).toUpperCase(), odd: 'byte 0x' + code.toString(16).toUpperCase() };
  return { text: String.fromCharCode(code) };
}

function lineElement(number, text) {
  const row = document.createElement('div');
  row.className = 'text-line';
  row.dataset.line = number;
  row.style.top = ((number - 1) * kLineHeight) + 'px';
  if (number === currentLine) row.classList.add('current');
  if (placeLines.has(number)) row.classList.add('place');
  const mark = marks.get(number);
  if (mark) { row.classList.add('mark-' + mark.severity); row.title = mark.text; }
  const gutter = document.createElement('span');
  gutter.className = 'gutter';
  gutter.textContent = number;
  row.appendChild(gutter);
  const content = document.createElement('span');
  content.className = 'content';
  // The CR of a CR LF line end is no part of what is shown.
  const shownText = text.endsWith('\r') ? text.slice(0, -1) : text;
  let plain = '';
  const flush = () => { if (plain) { content.append(plain); plain = ''; } };
  for (let i = 0; i < shownText.length; ++i) {
    const shown = shownChar(shownText.charCodeAt(i));
    const atMark = mark && mark.column === i + 1;
    if (!shown.odd && !atMark) { plain += shown.text; continue; }
    flush();
    const span = document.createElement('span');
    span.textContent = shown.text;
    if (shown.odd) { span.className = 'odd'; span.title = shown.odd; }
    if (atMark) span.classList.add('column');
    content.appendChild(span);
  }
  flush();
  if (mark && mark.column > shownText.length) {
    const span = document.createElement('span');
    span.className = 'column';
    span.textContent = ' ';
    content.appendChild(span);
  }
  row.appendChild(content);
  return row;
}

// Where the view is scrolled to and how high it is, as the browser last
// told: read from the scroller in an edit, they would make the browser lay
// out the whole page there and then, the changed picture with it. They are
// read afresh when a map is shown and when a line is chosen.
let viewTop = 0, viewHeight = 0;
let measuredFor = null;  // the map they were read for
function measure() {
  viewTop = scroller.scrollTop;
  viewHeight = scroller.clientHeight;
}

// Draws the lines in view, and a few around them.
function drawLines() {
  body.style.height = (count * kLineHeight) + 'px';
  const first = Math.max(1, Math.floor(viewTop / kLineHeight) - 5);
  const shownCount = Math.ceil(viewHeight / kLineHeight) + 10;
  const texts = count ? lines(first, shownCount) : [];
  body.textContent = '';
  texts.forEach((text, i) => body.appendChild(lineElement(first + i, text)));
}
scroller.addEventListener('scroll', () => { viewTop = scroller.scrollTop; drawLines(); });
new ResizeObserver(() => {
  const height = scroller.clientHeight;
  if (height === viewHeight) return;
  viewHeight = height;
  if (current()) drawLines();
}).observe(scroller);

// Brings line `number` into view.
function reveal(number) {
  const top = (number - 1) * kLineHeight;
  if (top < viewTop || top + kLineHeight > viewTop + viewHeight) {
    const highest = Math.max(0, count * kLineHeight - viewHeight);
    viewTop = Math.min(highest, Math.max(0, Math.round(top - viewHeight / 2)));
    scroller.scrollTop = viewTop;
  }
}

function setCurrentLine(number, fromHex) {
  measure();
  currentLine = Math.max(0, Math.min(number, count));
  if (currentLine) reveal(currentLine);
  drawLines();
  const hex = hexOfLine.get(currentLine);
  if (hex && !fromHex) {
    select(hex.x, hex.y);
    centreOn(hex.x, hex.y);
  }
}

// The findings and places of the map shown, and its lines, from the module.
export function showText() {
  const shown = current();
  $('text-view').hidden = !shown || !shown.info.edit.name;
  if (!shown) return;
  if (measuredFor !== shown.entry) {
    measuredFor = shown.entry;
    measure();
  }
  count = lineCount();
  lineOfHex = hexLines();
  hexOfLine = new Map();
  const W = shown.info.W;
  lineOfHex.forEach((line, k) => { if (line > 0 && W > 0) hexOfLine.set(line, { x: k % W, y: Math.floor(k / W) }); });
  marks = new Map();
  for (const finding of shown.info.findings) {
    if (finding.line > 0 && !marks.has(finding.line)) marks.set(finding.line, finding);
  }
  showPlaces();
  if (currentLine > count) currentLine = count;
  drawLines();
}

// The places of each shift the comments leave in doubt, best first: a
// button each, and the lines and hexes marked.
function showPlaces() {
  const list = $('text-places');
  list.textContent = '';
  placeLines = new Set();
  const hexPaths = [];
  current().info.findings.forEach((finding, i) => {
    const found = finding.line > 0 ? places(i) : [];
    if (!found.length) return;
    const item = document.createElement('li');
    item.textContent = 'line ' + finding.line + ': where the shift may start, best first';
    const choices = document.createElement('ol');
    found.forEach((place, k) => {
      placeLines.add(place.line);
      const hex = hexOfLine.get(place.line);
      if (hex && hexElement(hex.x, hex.y)) hexPaths.push(hexElement(hex.x, hex.y).getAttribute('d'));
      const choice = document.createElement('li');
      const button = document.createElement('button');
      button.className = 'place';
      button.dataset.finding = i;
      button.dataset.place = k;
      button.textContent = place.what;
      button.addEventListener('click', () => stepOf(() => choose(i, k)));
      const evidence = document.createElement('span');
      evidence.className = 'evidence';
      evidence.textContent = ' ' + place.evidence;
      choice.append(button, evidence);
      choice.addEventListener('mouseenter', () => { reveal(place.line); });
      choices.appendChild(choice);
    });
    item.appendChild(choices);
    list.appendChild(item);
  });
  try { outline('places', hexPaths.join('')); } catch { /* a picture without that outline */ }
}

body.addEventListener('click', (event) => {
  const row = event.target.closest('.text-line');
  if (!row) return;
  scroller.focus();
  setCurrentLine(Number(row.dataset.line), false);
});
body.addEventListener('dblclick', (event) => {
  const row = event.target.closest('.text-line');
  if (row) openEditor(Number(row.dataset.line), 1);
});

// The editor: the text of lines `from` to `from + n - 1` (none: a line put
// in before `from`), its line ends as line feeds; applied, its lines go in
// with the line end the first line replaced had (CR LF for a new one).
function openEditor(from, n) {
  const texts = n ? lines(from, n) : [];
  const cr = texts.length ? texts[0].endsWith('\r') : true;
  editing = { from, count: texts.length, cr };
  editor.value = texts.map((t) => (t.endsWith('\r') ? t.slice(0, -1) : t)).join('\n');
  editorBox.hidden = false;
  $('text-editing').textContent = n ? 'line ' + from + ':' : 'a new line before line ' + from + ':';
  editor.focus();
}
function closeEditor() {
  editing = null;
  editorBox.hidden = true;
  scroller.focus();
}
function applyEditor() {
  if (!editing) return null;
  const { from, count: n, cr } = editing;
  const text = editor.value.split('\n').map((t) => (cr ? t + '\r' : t)).join('\n');
  closeEditor();
  return replaceLines(from, n, text);
}
$('text-apply').addEventListener('click', () => applyEditor());
$('text-cancel').addEventListener('click', () => closeEditor());
editor.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && !event.shiftKey) { event.preventDefault(); applyEditor(); }
  if (event.key === 'Escape') { event.preventDefault(); closeEditor(); }
  event.stopPropagation();
});
$('text-delete').addEventListener('click', () => { if (currentLine) replaceLines(currentLine, 1, ''); });
$('text-insert').addEventListener('click', () => openEditor(currentLine ? currentLine + 1 : count + 1, 0));
$('text-edit').addEventListener('click', () => { if (currentLine) openEditor(currentLine, 1); });

scroller.addEventListener('keydown', (event) => {
  if (!current() || editing) return;
  if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
    event.preventDefault();
    event.stopPropagation();
    setCurrentLine(Math.max(1, currentLine + (event.key === 'ArrowDown' ? 1 : -1)), false);
  } else if (event.key === 'Enter' && currentLine) {
    event.preventDefault();
    openEditor(currentLine, 1);
  } else if (event.key === 'Delete' && currentLine) {
    event.preventDefault();
    replaceLines(currentLine, 1, '');
  }
});

// Replaces lines as one step of the session; the picture, the findings and
// this view follow.
export function replaceLines(from, n, text) {
  if (!current()) throw new Error('no map is open');
  return stepOf(() => setLines(from, n, text));
}

// A hex selected on the map: its line in view.
onSelection((selection) => {
  if (!selection || editing) return;
  const line = lineOfHex[selection.y0 * current().info.W + selection.x0];
  if (line > 0 && line !== currentLine) setCurrentLine(line, true);
});

// For window.evkWorkbench: the text of lines, and the places of a finding.
export function linesOf(from, n) { return current() ? lines(from, n) : []; }
export function placesOf(index) { return current() ? places(index) : []; }
export function chooseOf(index, k) {
  if (!current()) throw new Error('no map is open');
  return stepOf(() => choose(index, k));
}
