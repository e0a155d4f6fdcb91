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

export function showFindings() {
  findingsList.textContent = '';
  for (const [i, finding] of current().info.findings.entries()) {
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
      button.title = current().info.edit.fixes[finding.fix].what;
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
  const texts = new Set(current().info.findings.map((finding) => finding.text));
  for (const line of lines) {
    if (texts.has(line)) continue;
    const row = document.createElement('div');
    row.textContent = line;
    tail.appendChild(row);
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
// A new picture: no finding's item is selected.
export function forgetFinding() { selectedItem = null; }

for (const box of document.querySelectorAll('#filters input')) {
  box.addEventListener('change', () => {
    findingsList.classList.toggle('hide-' + box.dataset.severity, !box.checked);
    stage.classList.toggle('hide-' + box.dataset.severity, !box.checked);
  });
}
