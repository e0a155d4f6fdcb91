"""The browsers the page's tests run in: Chromium over its DevTools pipe
(cdp.py), and Debian's firefox-esr (or Chromium too) through
puppeteer_bridge.cjs, which puppeteer-core drives and which takes the same
DevTools method names as cdp.Browser: the tests' scenarios run unchanged in
either.

The browser is chosen by EVK_WORKBENCH_BROWSER: "chromium" (the default) or
"firefox"; EVK_FIREFOX names Firefox's program (else firefox-esr, then
firefox, on the PATH)."""
import json
import os
import shutil
import subprocess
import time

from cdp import Browser as CdpBrowser

HERE = os.path.dirname(os.path.abspath(__file__))
NODE_MODULES = os.path.join(HERE, "..", "..", "workbench", "node_modules")


def find_firefox():
    named = os.environ.get("EVK_FIREFOX")
    if named:
        return named if os.path.isfile(named) else None
    return shutil.which("firefox-esr") or shutil.which("firefox")


def bridge_missing():
    """Why the bridge cannot run here, or None."""
    if shutil.which("node") is None:
        return "no node on the PATH"
    if not os.path.isdir(os.path.join(NODE_MODULES, "puppeteer-core")):
        return "no puppeteer-core in workbench/node_modules (cd workbench && npm ci)"
    return None


class BridgeBrowser:
    """A browser behind puppeteer_bridge.cjs, with cdp.Browser's interface:
    send() of the DevTools methods the tests use, open_tab, navigate,
    evaluate, events, dialogs and accept_dialogs."""

    def __init__(self, kind, program, profile, width=1366, height=768):
        # Where the browser saves downloads: a link that
        # Browser.setDownloadBehavior points at the folder the test names.
        self.downloads = profile.rstrip("/") + "-downloads"
        self.process = subprocess.Popen(
            ["node", os.path.join(HERE, "puppeteer_bridge.cjs"), os.path.abspath(NODE_MODULES), kind,
             program, profile, str(width), str(height), self.downloads],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.next_id = 0
        launched = self._read(time.monotonic() + 120)
        if "error" in launched:
            raise RuntimeError(f"{kind} did not start: {launched['error']['message']}")
        self._accept = True

    def _read(self, deadline):
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("the browser's bridge ended")
        if time.monotonic() > deadline:
            raise TimeoutError("no answer from the browser's bridge")
        return json.loads(line)

    def send(self, method, params=None, session=True, timeout=60):
        del session  # one page: every method is about it or the browser
        params = params or {}
        if method == "Browser.setDownloadBehavior":
            if os.path.islink(self.downloads):
                os.unlink(self.downloads)
            elif os.path.isdir(self.downloads):
                shutil.rmtree(self.downloads)  # made by the browser as it started
            os.symlink(os.path.abspath(params["downloadPath"]), self.downloads)
            return {}
        self.next_id += 1
        self.process.stdin.write((json.dumps({"id": self.next_id, "method": method, "params": params})
                                  + "\n").encode())
        self.process.stdin.flush()
        answer = self._read(time.monotonic() + timeout)
        if "error" in answer:
            raise RuntimeError(f"{method}: {answer['error']['message']}")
        return answer.get("result", {})

    def open_tab(self):
        self.send("open_tab")

    def navigate(self, url, timeout=30):
        self.send("Page.navigate", {"url": url}, timeout=timeout)

    def evaluate(self, expression, timeout=60):
        result = self.send("Runtime.evaluate", {"expression": expression}, timeout=timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise RuntimeError(f"{expression[:80]}: {details.get('exception', details)}")
        return result["result"].get("value")

    @property
    def events(self):
        return self.send("events")["events"]

    @property
    def dialogs(self):
        return [tuple(d) for d in self.send("dialogs")["dialogs"]]

    @property
    def accept_dialogs(self):
        return self._accept

    @accept_dialogs.setter
    def accept_dialogs(self, accept):
        self._accept = accept
        self.send("accept_dialogs", {"accept": accept})

    def close(self):
        try:
            self.send("Browser.close")
        except Exception:  # noqa: BLE001 (it may be gone already)
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
        if os.path.islink(self.downloads):
            os.unlink(self.downloads)


def chosen_browser():
    """The browser EVK_WORKBENCH_BROWSER names: "chromium" or "firefox"."""
    return os.environ.get("EVK_WORKBENCH_BROWSER", "chromium")


def start_browser(kind, program, profile, width=1366, height=768):
    if kind == "firefox":
        return BridgeBrowser("firefox", program, profile, width, height)
    return CdpBrowser(program, profile, width, height)
