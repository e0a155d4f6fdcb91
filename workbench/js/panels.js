// The panels beside the map: its findings (the lines of `evkmap check`,
// a click on one showing its hex, its Fix button making its repair) with
// the report's lines after them, the messages, and the status line.
import { $ } from './dom.js';
import { current } from './document.js';
import { hexElement, outline } from './picture.js';
import { centreOn } from './view.js';
import { fix } from './tools.js';

const stage = $('stage'), findingsList = $('findings');

let selectedItem = null;
let messages = '';

export function setStatus(text) { $('status').textContent = text; }
export function addMessages(text) {
  messages += text;
  $('messages').textContent = messages;
}

function findingItem(finding, i) {
  const item = document.createElement('li');
  item.className = finding.severity;
  item.textContent = finding.text;
  item.dataset.index = i;
  if (finding.x >= 0) {
    item.dataset.at = finding.x + ' ' + finding.y;
    item.tabIndex = 0;
    item.addEventListener('click', () => selectFinding(item));
    item.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && event.target === item) { event.preventDefault(); selectFinding(item); }
    });
  }
  if (finding.fix >= 0) {
    // The label comes from the style sheet, so the item's text stays check's line.
    const button = document.createElement('button');
    button.className = 'fix';
    button.dataset.label = 'Fix';
    button.dataset.fix = finding.fix;
    button.title = current().info.edit.fixes[finding.fix].what;
    button.setAttribute('aria-label', 'Fix: ' + button.title);
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      fix(finding.fix);
    });
    item.appendChild(button);
  }
  return item;
}
// The findings listed, and their items: after an edit only the items of
// the findings that changed are made anew (an edit changes those of a few
// lines; a map can have thousands).
let listed = [], items = [];
const sameFinding = (a, b) => a.severity === b.severity && a.text === b.text && a.x === b.x &&
  a.y === b.y && a.fix === b.fix &&
  (a.fix < 0 || current().info.edit.fixes[a.fix].what === b.what);
export function showFindings() {
  const findings = current().info.findings.map((finding) => Object.assign({}, finding, {
    what: finding.fix >= 0 ? current().info.edit.fixes[finding.fix].what : '' }));
  if (listed.length === 0 || items.length !== findingsList.childElementCount) {
    findingsList.textContent = '';
    listed = [];
    items = [];
  }
  let first = 0;
  while (first < listed.length && first < findings.length && sameFinding(listed[first], findings[first])) ++first;
  let end = 0;
  while (end < listed.length - first && end < findings.length - first &&
         sameFinding(listed[listed.length - 1 - end], findings[findings.length - 1 - end])) ++end;
  const removed = items.splice(first, listed.length - first - end);
  for (const item of removed) {
    if (item === selectedItem) selectedItem = null;
    item.remove();
  }
  const made = findings.slice(first, findings.length - end).map((finding, k) => findingItem(finding, first + k));
  const after = items[first] || null;
  for (const item of made) findingsList.insertBefore(item, after);
  items.splice(first, 0, ...made);
  if (made.length !== removed.length) {
    for (let i = first + made.length; i < items.length; ++i) items[i].dataset.index = i;
  }
  listed = findings;
  // The report's lines after the findings: the checks not run and the summary.
  const tail = $('report-tail');
  const texts = new Set(findings.map((finding) => finding.text));
  const rest = reportLines().filter((line) => !texts.has(line));
  if (rest.join('\n') !== Array.from(tail.children, (row) => row.textContent).join('\n')) {
    tail.textContent = '';
    for (const line of rest) {
      const row = document.createElement('div');
      row.textContent = line;
      tail.appendChild(row);
    }
  }
}

// The lines `evkmap check` prints for the map shown.
export function reportLines() {
  if (!current()) return [];
  const lines = current().info.report.split('\n');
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
  outline('selected', hex.getAttribute('d'));
  centreOn(x, y);
}
// A new picture: no finding's item is selected, and the list is made anew.
export function forgetFinding() {
  selectedItem = null;
  listed = [];
}

for (const box of document.querySelectorAll('#filters input')) {
  box.addEventListener('change', () => {
    findingsList.classList.toggle('hide-' + box.dataset.severity, !box.checked);
    stage.classList.toggle('hide-' + box.dataset.severity, !box.checked);
  });
}
