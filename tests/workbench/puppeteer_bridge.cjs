// A browser for the page's tests that the DevTools pipe of cdp.py does not
// reach (Debian's firefox-esr), driven by puppeteer-core (the workbench's
// node_modules, which downloads no browser) and spoken to as cdp.py speaks
// to Chromium: one JSON message a line on standard input, {id, method,
// params} with the DevTools protocol's method names and parameters the
// tests use, each answered by one line on standard output, {id, result} or
// {id, error}.
//
//   node puppeteer_bridge.cjs NODE_MODULES BROWSER EXECUTABLE PROFILE WIDTH HEIGHT DOWNLOADS
//
// BROWSER is "firefox" or "chrome". DOWNLOADS is where the browser saves a
// download (Browser.setDownloadBehavior then points it on, see browsers.py).
'use strict';
const path = require('path');
const readline = require('readline');

const [modules, kind, executable, profile, width, height, downloads] = process.argv.slice(2);
const puppeteer = require(path.join(modules, 'puppeteer-core'));

let browser = null, page = null;
const events = [], dialogs = [];
let acceptDialogs = true, answered = Promise.resolve();
// Elements found by DOM.querySelector: their selectors, by a node id of their own.
const selectors = [null];
// The modifier keys held for an input event (the protocol's bits).
const kModifiers = [[1, 'Alt'], [2, 'Control'], [4, 'Meta'], [8, 'Shift']];
let held = [];

async function hold(modifiers) {
  const wanted = kModifiers.filter(([bit]) => (modifiers || 0) & bit).map(([, key]) => key);
  for (const key of held) if (!wanted.includes(key)) await page.keyboard.up(key);
  for (const key of wanted) if (!held.includes(key)) await page.keyboard.down(key);
  held = wanted;
}

async function launch() {
  const options = {
    executablePath: executable, headless: true, userDataDir: profile,
    defaultViewport: { width: Number(width), height: Number(height), deviceScaleFactor: 1 },
  };
  if (kind === 'firefox') {
    options.browser = 'firefox';
    options.extraPrefsFirefox = {
      'browser.download.folderList': 2,
      'browser.download.dir': downloads,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream',
      'browser.download.manager.showWhenStarting': false,
      'browser.download.alwaysOpenPanel': false,
      // Every dialog shown, however soon after another (not offered to be stopped).
      'dom.successive_dialog_time_limit': 0,
    };
  } else {
    options.args = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
                    '--disable-component-update', '--disable-sync'];
    if (process.getuid && process.getuid() === 0) options.args.push('--no-sandbox');
  }
  browser = await puppeteer.launch(options);
}

async function openTab() {
  page = (await browser.pages())[0] || await browser.newPage();
  page.on('request', (request) => {
    events.push({ method: 'Network.requestWillBeSent', params: { request: { url: request.url() } } });
  });
  page.on('pageerror', (error) => {
    events.push({ method: 'Runtime.exceptionThrown', params: { exceptionDetails: { text: String(error) } } });
  });
  // The page's alert, confirm and prompt are answered in the page, at once:
  // while a dialog of Firefox's is open, the page's script waits in it half
  // way through what it was doing, and Firefox runs the next command's
  // script all the same, before the dialog is even reported.
  await answerDialogsInPage();
  // Any other dialog (one before the page unloads): answered before the next command.
  page.on('dialog', (dialog) => {
    dialogs.push([dialog.type(), dialog.message()]);
    answered = answered.then(() => (acceptDialogs ? dialog.accept() : dialog.dismiss())).catch(() => {});
  });
  return {};
}

// The dialogs of the page shown now (those of the pages before: `dialogs`).
async function dialogsInPage() {
  return page.evaluate('window.evkTestDialogs || []').catch(() => []);
}
let dialogScript = null;
async function answerDialogsInPage() {
  if (dialogScript) await page.removeScriptToEvaluateOnNewDocument(dialogScript.identifier);
  dialogScript = await page.evaluateOnNewDocument(`(() => {
    window.evkTestAcceptDialogs = ${acceptDialogs};
    window.evkTestDialogs = [];
    const answer = (type, given) => (message) => {
      window.evkTestDialogs.push([type, String(message === undefined ? '' : message)]);
      return given(window.evkTestAcceptDialogs);
    };
    window.alert = answer('alert', () => undefined);
    window.confirm = answer('confirm', (accept) => accept);
    window.prompt = answer('prompt', (accept) => (accept ? '' : null));
  })()`);
}

const kButtons = { left: 'left', middle: 'middle', right: 'right' };

const methods = {
  'open_tab': openTab,
  'events': async () => ({ events }),
  'dialogs': async () => ({ dialogs: dialogs.concat(await dialogsInPage()) }),
  'accept_dialogs': async ({ accept }) => {
    acceptDialogs = accept;
    await answerDialogsInPage();
    await page.evaluate(`window.evkTestAcceptDialogs = ${accept};`);
    return {};
  },
  'Page.navigate': async ({ url }) => {
    dialogs.push(...await dialogsInPage());
    await page.goto(url, { waitUntil: 'load' });
    return {};
  },
  'Runtime.evaluate': async ({ expression }) => {
    try {
      return { result: { value: await page.evaluate(expression) } };
    } catch (error) {
      return { exceptionDetails: { exception: String(error) } };
    }
  },
  'Page.addScriptToEvaluateOnNewDocument': async ({ source }) => page.evaluateOnNewDocument(source),
  'Page.removeScriptToEvaluateOnNewDocument': async ({ identifier }) => {
    await page.removeScriptToEvaluateOnNewDocument(identifier);
    return {};
  },
  'Input.dispatchMouseEvent': async ({ type, x, y, button, modifiers, deltaX, deltaY }) => {
    await hold(modifiers);
    await page.mouse.move(x, y);
    if (type === 'mousePressed') await page.mouse.down({ button: kButtons[button] || 'left' });
    if (type === 'mouseReleased') await page.mouse.up({ button: kButtons[button] || 'left' });
    if (type === 'mouseWheel') await page.mouse.wheel({ deltaX: deltaX || 0, deltaY: deltaY || 0 });
    return {};
  },
  'Input.dispatchKeyEvent': async ({ type, key, modifiers }) => {
    if (type === 'keyDown') {
      await hold(modifiers);
      await page.keyboard.down(key);
    } else {
      await page.keyboard.up(key);
      await hold(0);
    }
    return {};
  },
  'Input.insertText': async ({ text }) => {
    for (const character of text) await page.keyboard.sendCharacter(character);
    return {};
  },
  'DOM.enable': async () => ({}),
  'DOM.getDocument': async () => ({ root: { nodeId: 0 } }),
  'DOM.querySelector': async ({ selector }) => ({ nodeId: selectors.push(selector) - 1 }),
  'DOM.setFileInputFiles': async ({ nodeId, files }) => {
    const input = await page.$(selectors[nodeId]);
    await input.uploadFile(...files);
    return {};
  },
  'Page.captureScreenshot': async () => ({ data: await page.screenshot({ encoding: 'base64' }) }),
  'Browser.close': async () => { await browser.close(); return {}; },
};

async function answer(message) {
  await answered;
  const method = methods[message.method];
  if (!method) return { id: message.id, error: { message: 'no such method here: ' + message.method } };
  try {
    return { id: message.id, result: (await method(message.params || {})) || {} };
  } catch (error) {
    return { id: message.id, error: { message: String(error && error.stack || error) } };
  }
}

async function main() {
  await launch();
  process.stdout.write(JSON.stringify({ id: 0, result: { launched: true } }) + '\n');
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    if (!line.trim()) continue;
    const message = JSON.parse(line);
    process.stdout.write(JSON.stringify(await answer(message)) + '\n');
    if (message.method === 'Browser.close') break;
  }
  if (browser && browser.connected) await browser.close();
}

main().then(() => process.exit(0), (error) => {
  process.stdout.write(JSON.stringify({ id: 0, error: { message: String(error && error.stack || error) } }) + '\n');
  process.exit(1);
});
