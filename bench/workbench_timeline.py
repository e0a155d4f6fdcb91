#!/usr/bin/env python3
"""The workbench page's speed and memory, from the browser's own timeline,
in headless Chromium over cdp.py's pipe (bench/workbench_run.sh runs it).

    workbench_timeline.py SOURCE_DIR WORK_DIR

WORK_DIR holds plain.html and many.html, the pages `evkmap edit` wrote with
an 80 x 80 map each (many.html's with over 2,000 findings). Every time of an
input is taken in the page: from the event's timeStamp (the moment the
browser took the input) to the first animation frame after the page changed
for it, and then the end of that frame's rendering (the first task after
the frame's callbacks). The input events are real ones (Input.dispatch*),
as a user's."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(sys.argv[1], "tests", "workbench"))
from cdp import Browser  # noqa: E402

work = sys.argv[2]
chromium = os.environ.get("EVK_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
FRAME = "new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))"

# What the page is given to time an input: the first event of a kind after
# arm(kind), and the first change of the page after it.
PROBE = """(() => {
  let armed = null;
  for (const type of ['pointerdown', 'pointermove', 'pointerup', 'click', 'keydown', 'wheel']) {
    document.addEventListener(type, (event) => {
      if (armed && armed.type === type && armed.stamp === null) {
        armed.stamp = event.timeStamp;
        armed.handled = performance.now();
      }
    }, { capture: true });
  }
  const changed = () => {
    if (!armed || armed.stamp === null || armed.changed) return;
    armed.changed = true;
    const stamp = armed.stamp, handled = armed.handled, done = armed.resolve;
    requestAnimationFrame(() => setTimeout(() => done([performance.now() - stamp, performance.now() - handled]), 0));
  };
  new MutationObserver(changed).observe(document.body, {
    subtree: true, childList: true, attributes: true, characterData: true });
  window.evkBench = {
    arm(type) {
      let resolve;
      const done = new Promise((r) => { resolve = r; });
      armed = { type, stamp: null, changed: false, resolve };
      window.evkBenchDone = Promise.race([done, new Promise((r) => setTimeout(() => r([-1, -1]), 5000))]);
    },
  };
})()"""


def summary(times):
    times = sorted(times)
    p95 = times[min(len(times) - 1, int(round(0.95 * (len(times) - 1))))]
    return f"median {statistics.median(times):5.1f} ms, 95th percentile {p95:5.1f} ms, slowest {times[-1]:5.1f} ms"


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


class Page:
    def __init__(self, browser, name):
        self.browser = browser
        browser.navigate("file://" + os.path.join(work, name))
        browser.evaluate("evkWorkbench.ready()")
        browser.evaluate(PROBE)

    def js(self, expression):
        return self.browser.evaluate(expression)

    def mouse(self, kind, point, button="left", buttons=0, modifiers=0, **extra):
        params = {"type": kind, "x": point[0], "y": point[1], "modifiers": modifiers, **extra}
        if kind in ("mousePressed", "mouseReleased"):
            params.update({"button": button, "clickCount": 1})
        if buttons:
            params.update({"buttons": buttons, "button": button})
        self.browser.send("Input.dispatchMouseEvent", params)

    def key(self, key, code, virtual, modifiers=0):
        for kind in ("keyDown", "keyUp"):
            self.browser.send("Input.dispatchKeyEvent", {
                "type": kind, "key": key, "code": code, "windowsVirtualKeyCode": virtual,
                "modifiers": modifiers, **({"text": key} if kind == "keyDown" and not modifiers
                                           and len(key) == 1 else {})})

    def timed(self, kind, act, handled=False):
        """The time from the first `kind` event of act() (its timestamp, or
        with `handled` when the page's script got it) to the frame that
        shows what it changed."""
        self.js(f"evkBench.arm({kind!r})")
        act()
        took = self.js("evkBenchDone")
        if took[0] < 0:
            raise RuntimeError(f"no change of the page after a {kind} event")
        return took[1] if handled else took[0]

    def hex(self, x, y):
        return self.js(f"""(() => {{
            const r = document.querySelector('#stage [data-x="{x}"][data-y="{y}"]').getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];
        }})()""")

    def click(self, selector):
        point = self.js(f"""(() => {{
            const e = document.querySelector({selector!r});
            e.scrollIntoView({{block: 'center'}});
            const r = e.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];
        }})()""")
        self.mouse("mouseMoved", point)
        self.mouse("mousePressed", point)
        self.mouse("mouseReleased", point)


def first_pictures():
    fresh, warm = [], []
    for _ in range(3):
        profile = tempfile.mkdtemp(dir=work)
        browser = Browser(chromium, profile)
        try:
            browser.open_tab()
            browser.navigate("file://" + os.path.join(work, "plain.html"))
            fresh.append(browser.evaluate(f"evkWorkbench.ready().then(() => {FRAME}).then(() => performance.now())"))
            for _ in range(3):
                browser.navigate("file://" + os.path.join(work, "plain.html"))
                warm.append(browser.evaluate(
                    f"evkWorkbench.ready().then(() => {FRAME}).then(() => performance.now())"))
        finally:
            browser.close()
    print(f"first picture, fresh browser: median {statistics.median(fresh):.0f} ms, slowest {max(fresh):.0f} ms")
    print(f"first picture, warm browser:  median {statistics.median(warm):.0f} ms, slowest {max(warm):.0f} ms")


def edits(page, title, rounds=20):
    results = {k: [] for k in ("paint", "set", "road", "fix", "undo", "redo", "text", "line")}
    page.js("evkWorkbench.fit(); evkWorkbench.zoom(3)")
    W = 80
    for i in range(rounds):
        x, y = 4 + (i * 7) % (W - 12), 4 + (i * 11) % (W - 12)
        page.js(f"evkWorkbench.centre({x + 2}, {y})")
        # A paint stroke over three hexes, made when the button is let go.
        page.js(f"evkWorkbench.tile({14 + i % 5}); evkWorkbench.mode('paint')")
        a, b, c = page.hex(x, y), page.hex(x + 1, y), page.hex(x + 2, y)
        page.mouse("mouseMoved", a)
        page.mouse("mousePressed", a)
        page.mouse("mouseMoved", b, buttons=1)
        page.mouse("mouseMoved", c, buttons=1)
        results["paint"].append(page.timed("pointerup", lambda: page.mouse("mouseReleased", c)))
        # A road segment: the step of a drag into the next hex.
        page.js("evkWorkbench.mode('road')")
        a, b = page.hex(x, y + 2), page.hex(x + 1, y + 2)
        page.mouse("mouseMoved", a)
        page.mouse("mousePressed", a)
        results["road"].append(page.timed("pointermove", lambda: page.mouse("mouseMoved", b, buttons=1)))
        page.mouse("mouseReleased", b)
        # Undo and redo, by their keys.
        results["undo"].append(page.timed("keydown", lambda: page.key("z", "KeyZ", 90, 2)))
        results["redo"].append(page.timed("keydown", lambda: page.key("Z", "KeyZ", 90, 2 | 8)))
        # A field set with the form: a key typed into it, then Set.
        page.js("evkWorkbench.mode('select')")
        point = page.hex(x + 1, y + 1)
        page.mouse("mouseMoved", point)
        page.mouse("mousePressed", point)
        page.mouse("mouseReleased", point)
        page.js("document.getElementById('field-TT2').focus(); document.getElementById('field-TT2').select()")
        digit = str(1 + i % 9)
        results["text"].append(page.timed("keydown", lambda: page.key(digit, "Digit" + digit, 48 + int(digit))))
        results["set"].append(page.timed("click", lambda: page.click("#apply")))
        page.js("document.activeElement.blur()")
        # The hex's line in the text view: its editor opened, the TT1 value
        # changed, then Enter.
        page.js("document.getElementById('text-edit').click()")
        page.js("(() => { const e = document.getElementById('text-editor');"
                f" e.value = e.value.replace(/^(\\s*\\d+\\s+)\\d+/, (m, a) => a + '{3 + i % 13}'); }})()")
        results["line"].append(page.timed("keydown", lambda: page.key("Enter", "Enter", 13)))
        # A finding's repair, then its undo (not counted).
        if page.js("!!document.querySelector('#findings button.fix')"):
            results["fix"].append(page.timed("click", lambda: page.click("#findings button.fix")))
            page.key("z", "KeyZ", 90, 2)
    for kind, times in results.items():
        if times:
            print(f"{title}: {kind:5} until on screen: {summary(times)}")


def views(page, title, steps=40):
    """Zoom and pan steps: each frame, from the page's script getting the
    input to the end of the frame that shows it; and from the event's
    timestamp (Chromium hands wheel events to the page at the start of the
    next frame, so that this is a frame longer)."""
    page.js("evkWorkbench.fit(); evkWorkbench.zoom(2)")
    box = page.js("(() => { const r = document.getElementById('view').getBoundingClientRect();"
                  " return [r.left + r.width / 2, r.top + r.height / 2]; })()")

    def wheel(delta):
        return lambda: page.mouse("mouseWheel", box, deltaX=0, deltaY=delta)

    def pan(i):
        point = (box[0] + 40 * ((i % 8) - 4), box[1] + 25 * ((i % 6) - 3))
        return lambda: page.mouse("mouseMoved", point, button="middle", buttons=4)
    for handled in (True, False):
        zooms = [page.timed("wheel", wheel(-100 if i % 4 < 2 else 100), handled) for i in range(steps)]
        trackpad = [page.timed("wheel", wheel(-8 if i % 10 < 5 else 8), handled) for i in range(steps)]
        page.mouse("mousePressed", box, button="middle", buttons=4)
        pans = [page.timed("pointermove", pan(i), handled) for i in range(steps)]
        page.mouse("mouseReleased", box, button="middle")
        since = "frame" if handled else "from the event"
        print(f"{title}: wheel zoom step (deltaY 100), {since}: {summary(zooms)}")
        print(f"{title}: trackpad zoom step (deltaY 8), {since}: {summary(trackpad)}")
        print(f"{title}: pan step (middle drag), {since}: {summary(pans)}")


def memory(browser, page, saves=300, changes=1000):
    def used():
        browser.send("HeapProfiler.collectGarbage")
        # The JavaScript objects, the embedder's (the DOM's) and the
        # backing stores of array buffers (the module's in-memory files).
        usage = browser.send("Runtime.getHeapUsage")
        heap = sum(usage.get(key, 0) for key in ("usedSize", "embedderHeapUsedSize", "backingStorageSize"))
        return heap, page.js("evkWorkbench.moduleMemory()")
    browser.send("HeapProfiler.enable")
    before = used()
    page.js(f"(() => {{ for (let i = 0; i < {saves}; ++i) evkWorkbench.save('pg', 8); }})()")
    after_saves = used()
    page.js(f"""(() => {{
        for (let i = 0; i < {changes}; ++i) {{
            const x = i % 80, y = (i * 7) % 80;
            if (i % 4 === 3) {{ evkWorkbench.undo(); continue; }}
            evkWorkbench.select(x, y);
            if (i % 4 === 0) evkWorkbench.set({{TT2: i % 100}});
            else if (i % 4 === 1) evkWorkbench.road(x, y, x, (y + 1) % 80, true);
            else evkWorkbench.paint(14 + i % 5);
        }}
    }})()""")
    after = used()
    mb = lambda pair: (pair[0] + pair[1]) / 1e6  # noqa: E731
    print(f"memory: JS heap (with the DOM and array buffers) {before[0] / 1e6:.1f} MB + module {before[1] / 1e6:.1f} MB at the start; "
          f"after {saves} saves {mb(after_saves) - mb(before):+.1f} MB; after {changes} edits more "
          f"{mb(after) - mb(after_saves):+.1f} MB; together {mb(after) - mb(before):+.1f} MB "
          f"(JS heap {(after[0] - before[0]) / 1e6:+.1f}, module {(after[1] - before[1]) / 1e6:+.1f})")


def main():
    print(load())
    # EVK_BENCH_ONLY: "first", "memory", "views" or "edits", for one part alone.
    only = os.environ.get("EVK_BENCH_ONLY", "")
    if only in ("", "first"):
        first_pictures()
    if only == "first":
        return
    browser = Browser(chromium, tempfile.mkdtemp(dir=work))
    try:
        browser.open_tab()
        if only == "memory":
            memory(browser, Page(browser, "plain.html"))
            return
        for name, title in (("plain.html", "80 x 80"), ("many.html", "80 x 80, 2,528 findings")):
            page = Page(browser, name)
            if only in ("", "views"):
                views(page, title)
            if only in ("", "edits"):
                edits(page, title)
        if only:
            return
        memory(browser, Page(browser, "plain.html"))
    finally:
        browser.close()
    print(load())


main()
