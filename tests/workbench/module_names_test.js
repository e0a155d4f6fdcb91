// The workbench's module (under Node, its in-memory file system) against the
// native programs on names through folders: each name opened by the module
// gives check's lines of `evkmap check NAME`, and its evkout run the status,
// message and files of `evkout NAME 7`, in a folder holding MAP07.ekm and a
// folder "maps". The names are those of evkout's own test
// (Evkout.NamesThroughFolders) and of its command line test. After the
// runs, the module holds the folder of the last alone. A folder's
// name is held only to evkout: `evkmap check` takes a folder as one of maps.
//
//   node module_names_test.js MODULE_JS EVKMAP EVKOUT MAP07_EKM
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const kNames = ['MAP07.ekm', 'MAP07.ekm/', 'MAP07.ekm/.', 'nosuch/../MAP07.ekm',
                'maps/../MAP07.ekm', './MAP07.ekm', 'nosuch.ekm', 'maps', 'maps/'];

function native(program, args, folder) {
  const run = childProcess.spawnSync(program, args, { cwd: folder, encoding: 'latin1' });
  return { status: run.status, printed: run.stdout };
}

function filesIn(folder, before) {
  const files = {};
  for (const name of fs.readdirSync(folder).sort()) {
    if (!before.includes(name)) files[name] = fs.readFileSync(path.join(folder, name)).toString('latin1');
  }
  return files;
}

async function main() {
  const [moduleJs, evkmap, evkout, example] = process.argv.slice(2).map((arg) => arg && path.resolve(arg));
  if (!example) {
    console.error('usage: node module_names_test.js MODULE_JS EVKMAP EVKOUT MAP07_EKM');
    return 2;
  }
  const bytes = fs.readFileSync(example);
  // The module's bytes handed to the loader, as the page hands them.
  const wasmBinary = fs.readFileSync(moduleJs.replace(/\.js$/, '.wasm'));
  const module = await require(path.resolve(moduleJs))({ wasmBinary, print: () => {}, printErr: () => {} });
  const text = (pointer) => Buffer.from(module.HEAPU8.subarray(pointer, pointer + module._evk_wb_result_size()))
    .toString('latin1');
  const call = (name, types, args) => text(module.ccall(name, 'number', types, args));
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'evk-module-names-'));
  let failures = 0;
  const expect = (condition, what) => {
    if (!condition) {
      ++failures;
      console.error('FAIL:', what);
    }
  };
  try {
    kNames.forEach((name, i) => {
      const folder = path.join(root, String(i));
      fs.mkdirSync(path.join(folder, 'maps'), { recursive: true });
      fs.writeFileSync(path.join(folder, 'MAP07.ekm'), bytes);
      const checked = native(evkmap, ['check', name], folder);
      const converted = native(evkout, [name, '7'], folder);
      const written = filesIn(folder, ['MAP07.ekm', 'maps']);

      const inside = '/cases/' + i;
      module.FS.mkdirTree(inside + '/maps');
      module.FS.writeFile(inside + '/MAP07.ekm', bytes);
      const opened = JSON.parse(call('evk_wb_open', ['string', 'string'], [inside, name]));
      expect((name.startsWith('maps') && !name.includes('..')) || opened.report === checked.printed,
             `${name}: the module's check says ${JSON.stringify(opened.report)}, ` +
             `evkmap check ${JSON.stringify(checked.printed)}`);
      const run = JSON.parse(call('evk_wb_evkout', ['string'], ['7']));
      expect(run.status === converted.status && run.printed === converted.printed,
             `${name}: the module's evkout ${run.status} ${JSON.stringify(run.printed)}, ` +
             `evkout ${converted.status} ${JSON.stringify(converted.printed)}`);
      const files = {};
      for (const file of run.files) files[file] = call('evk_wb_read', ['string'], [run.folder + file]);
      expect(JSON.stringify(files) === JSON.stringify(written),
             `${name}: the module's evkout wrote ${Object.keys(files)}, evkout ${Object.keys(written)}`);
    });
    // Each run removes what the runs before it made: one run's folder is left.
    const runs = module.FS.readdir('/runs').filter((name) => name !== '.' && name !== '..');
    expect(runs.length === 1, `the module keeps the folders of ${runs.length} runs`);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
  if (failures > 0) return 1;
  console.log(`module names: ${kNames.length} names as the programs take them`);
  return 0;
}

main().then((status) => { process.exitCode = status; }, (error) => {
  console.error(error);
  process.exitCode = 1;
});
