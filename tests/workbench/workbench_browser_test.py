#!/usr/bin/env python3
"""Opens the workbench page in a real browser (headless Chromium, from the
file system, over the DevTools protocol) and holds what the page reads,
checks, draws and converts to what the programs do with the same files:

  * an EVK map file (the bundled example) opened through the page's file
    input: its hexes, the lines of `evkmap check`, the readout of a hex under
    a real mouse move, the view after a zoom step and after fit, the terrain
    colours at hex centres in a screenshot, and the game files against
    evkout's;
  * the same map with a hex line missing: check's lines and evkout's
    message and status;
  * a map set (evkout's files of the example) with its tile map file and
    mapset.txt: check's lines and the EVK map file against evkin's; without
    its tile map file, and a file of binary garbage, each with check's lines;
  * the page evkmap edit writes with the example in it;
  * no request beyond the page's own file.

    workbench_browser_test.py PAGE EVKMAP EVKIN EVKOUT EXAMPLES_DIR

Without the page (a build without the WebAssembly toolchain) or without
Chromium the test is skipped with status 77.
"""
import base64
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "render"))
from browser_test import KNOWN_HEXES, SKIP, find_chromium, read_png  # noqa: E402
from cdp import Browser  # noqa: E402

FAILURES = []


def expect(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what, file=sys.stderr)


def run(program, args, folder):
    result = subprocess.run([program] + args, cwd=folder, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
    return result.returncode, result.stdout.decode("utf-8", "replace")


def fresh_folder(root, name, files):
    folder = os.path.join(root, name)
    os.makedirs(folder)
    for file_name, data in files.items():
        with open(os.path.join(folder, file_name), "wb") as f:
            f.write(data)
    return folder


def read(path):
    with open(path, "rb") as f:
        return f.read()


def files_in(folder, before):
    return {name: read(os.path.join(folder, name))
            for name in sorted(os.listdir(folder)) if name not in before}


class Workbench:
    def __init__(self, browser, page):
        self.browser = browser
        self.url = "file://" + page
        browser.navigate(self.url)
        browser.evaluate("window.evkWorkbench.ready()")

    def js(self, expression):
        return self.browser.evaluate(expression)

    def open_through_input(self, paths):
        """Chooses `paths` in the page's file input, as its file dialog does."""
        document = self.browser.send("DOM.getDocument")
        node = self.browser.send("DOM.querySelector",
                                 {"nodeId": document["root"]["nodeId"], "selector": "#open-files"})
        before = self.js("window.evkWorkbench.maps().length")
        self.browser.send("DOM.setFileInputFiles", {"nodeId": node["nodeId"], "files": paths})
        deadline = time.monotonic() + 20
        while self.js("window.evkWorkbench.maps().length") == before:
            if time.monotonic() > deadline:
                thrown = [e["params"] for e in self.browser.events
                          if e.get("method") == "Runtime.exceptionThrown"]
                raise TimeoutError("the page did not open " + ", ".join(paths) + f": {thrown}")
            time.sleep(0.05)

    def saved(self, kind, nn):
        result = self.js(f"""(() => {{
            const saved = window.evkWorkbench.save({kind!r}, {nn!r});
            return {{status: saved.status, printed: saved.printed,
                     files: saved.files.map((f) => [f.name, btoa(String.fromCharCode(...f.bytes))])}};
        }})()""")
        return (result["status"], result["printed"],
                {name: base64.b64decode(data) for name, data in result["files"]})

    def screenshot(self, path):
        shot = self.browser.send("Page.captureScreenshot", {"format": "png"})
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        return read_png(path)


def check_lines(evkmap, folder, name):
    _, out = run(evkmap, ["check", name], folder)
    return out.splitlines()


def evk_map_scenario(bench, tools, root, examples):
    evkmap, _, evkout = tools
    example = read(os.path.join(examples, "MAP01.ekm"))
    config = read(os.path.join(examples, "mapset.txt"))
    folder = fresh_folder(root, "ekm", {"MAP01.ekm": example, "mapset.txt": config})
    bench.open_through_input([os.path.join(folder, "MAP01.ekm"), os.path.join(folder, "mapset.txt")])

    shown = bench.js("window.evkWorkbench.map()")
    W, H = shown["W"], shown["H"]
    expect((W, H) == (12, 8), f"size {W} x {H}")
    counted = bench.js("""(() => {
        const all = document.querySelectorAll('[data-x], [data-y]');
        return {all: all.length,
                inHexes: document.querySelectorAll('#stage g.hexes > path[data-x][data-y]').length};
    })()""")
    expect(counted == {"all": W * H, "inHexes": W * H}, f"hex elements {counted}")
    expect(bench.js("window.evkWorkbench.findings()") == check_lines(evkmap, folder, "MAP01.ekm"),
           "findings of the example differ from evkmap check's lines")
    listed = bench.js("Array.from(document.querySelectorAll('#findings li'), (li) => li.textContent)")
    expect(listed == check_lines(evkmap, folder, "MAP01.ekm")[:-1],
           "the findings list differs from check's finding lines")

    # A click on a finding centres its hex; the severity filter hides the others.
    centred = bench.js("""(() => {
        const item = document.querySelector('#findings li.warning[data-at]');
        const rect = item.getBoundingClientRect();
        return {at: item.dataset.at, x: rect.left + 20, y: rect.top + rect.height / 2};
    })()""")
    for kind in ("mousePressed", "mouseReleased"):
        bench.browser.send("Input.dispatchMouseEvent", {"type": kind, "x": centred["x"], "y": centred["y"],
                                                        "button": "left", "clickCount": 1})
    hx, hy = map(int, centred["at"].split())
    offset = bench.js(f"""(() => {{
        const hex = document.querySelector('#stage [data-x="{hx}"][data-y="{hy}"]').getBoundingClientRect();
        const view = document.getElementById('view').getBoundingClientRect();
        return [hex.left + hex.width / 2 - (view.left + view.width / 2),
                hex.top + hex.height / 2 - (view.top + view.height / 2)];
    }})()""")
    expect(max(abs(offset[0]), abs(offset[1])) < 1.5, f"hex {centred['at']} is {offset} from the centre")
    bench.js("document.querySelector('#filters input[data-severity=warning]').click()")
    visible = bench.js("""Array.from(document.querySelectorAll('#findings li'))
        .filter((li) => li.offsetParent !== null).map((li) => li.className)""")
    expect(visible == ["note"], f"findings left by the filter: {visible}")
    bench.js("document.querySelector('#filters input[data-severity=warning]').click()")

    # The readout of the hex under a real mouse move; its text is the hover
    # text of render's picture of that hex.
    _, _ = run(evkmap, ["render", "MAP01.ekm", "-o", "MAP01.svg"], folder)
    svg = read(os.path.join(folder, "MAP01.svg")).decode("utf-8")
    expect(bench.js("window.evkWorkbench.svg()") == svg, "the page's SVG differs from render's")
    x, y = 3, 2
    box = bench.js(f"""(() => {{
        const r = document.querySelector('#stage [data-x="{x}"][data-y="{y}"]').getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];
    }})()""")
    for step in range(3):  # a move from elsewhere onto the hex
        bench.browser.send("Input.dispatchMouseEvent", {
            "type": "mouseMoved", "x": box[0] - 40 + 20 * step, "y": box[1]})
    readout = bench.js("document.getElementById('readout').textContent")
    hex_info = bench.js(f"window.evkWorkbench.hex({x}, {y})")
    title = f'data-x="{x}" data-y="{y}"'
    start = svg.index("<title>", svg.index(title)) + len("<title>")
    expect(hex_info["text"] == svg[start:svg.index("</title>", start)],
           f"hex ({x}, {y}) text {hex_info['text']!r}")
    expect(readout.startswith(f"({x}, {y})  bmp {hex_info['bmp']}") and hex_info["terrain"] in readout
           and f"TT1 {hex_info['TT1']}" in readout, f"readout after the mouse move: {readout!r}")
    outlined = bench.js("document.querySelector('#stage .wb-hover').getAttribute('d')")
    expect(outlined == bench.js(
        f"document.querySelector('#stage [data-x=\"{x}\"][data-y=\"{y}\"]').getAttribute('d')"),
        "the hovered hex is not outlined")

    # A zoom step, then fit: the whole map in the view.
    fitted = bench.js("window.evkWorkbench.fit()")
    zoomed = bench.js("window.evkWorkbench.zoom(1.25)")
    expect(abs(zoomed["scale"] - fitted["scale"] * 1.25) < 1e-9, f"zoom step {fitted} -> {zoomed}")
    expect(abs(zoomed["width"] * 1.25 - fitted["width"]) < 1e-6, "a zoom step shows less of the map")
    refitted = bench.js("window.evkWorkbench.fit()")
    expect((refitted["firstColumn"], refitted["lastColumn"], refitted["firstRow"],
            refitted["lastRow"]) == (0, W - 1, 0, H - 1), f"after fit {refitted}")
    rulers = bench.js("Array.from(document.querySelectorAll('#ruler-top span'), (s) => s.textContent)")
    expect(rulers == [str(i) for i in range(W)], f"column labels after fit {rulers}")

    # The wheel zooms about the pointer; a drag pans by as much as the pointer moved.
    send = bench.browser.send
    send("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": 300, "y": 300,
                                      "deltaX": 0, "deltaY": -100})
    wheeled = bench.js("window.evkWorkbench.view()")
    expect(abs(wheeled["scale"] - refitted["scale"] * 1.25) < 1e-9, f"wheel zoom {wheeled}")
    send("Input.dispatchMouseEvent", {"type": "mousePressed", "x": 300, "y": 300,
                                      "button": "left", "clickCount": 1})
    for x in (320, 360, 400):
        send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": 250, "button": "left",
                                          "buttons": 1})
    send("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": 400, "y": 250,
                                      "button": "left", "clickCount": 1})
    dragged = bench.js("window.evkWorkbench.view()")
    moved = ((wheeled["x"] - dragged["x"]) * dragged["scale"], (wheeled["y"] - dragged["y"]) * dragged["scale"])
    expect(abs(moved[0] - 100) < 1e-6 and abs(moved[1] + 50) < 1e-6, f"a drag of (100, -50) moved {moved}")

    # The terrain colours at hex centres, zoomed in on each hex.
    bench.js("window.evkWorkbench.zoom(2)")
    for (hx, hy), terrain, colour in KNOWN_HEXES:
        bench.js(f"window.evkWorkbench.centre({hx}, {hy})")
        centre = bench.js(f"""(() => {{
            const r = document.querySelector('#stage [data-x="{hx}"][data-y="{hy}"]').getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
        }})()""")
        pixels = bench.screenshot(os.path.join(root, "shot.png"))
        got = pixels[centre[1]][centre[0]]
        expect(got == colour, f"hex ({hx}, {hy}) {terrain}: {got} at {centre}, not {colour}")

    # The game files against evkout's.
    status, printed, saved = bench.saved("pg", "7")
    out_folder = fresh_folder(root, "evkout", {"MAP01.ekm": example})
    expected_status, expected_printed = run(evkout, ["MAP01.ekm", "7"], out_folder)
    expect((status, printed) == (expected_status, expected_printed), f"evkout run {status} {printed!r}")
    expect(saved == files_in(out_folder, {"MAP01.ekm"}) and len(saved) == 3,
           f"the game files differ from evkout's: {sorted(saved)}")

    # With a hex line missing.
    lines = example.split(b"\r\n")
    faulty = b"\r\n".join(lines[:40] + lines[41:])
    folder = fresh_folder(root, "faulty", {"MAP02.ekm": faulty, "mapset.txt": config})
    bench.open_through_input([os.path.join(folder, "MAP02.ekm"), os.path.join(folder, "mapset.txt")])
    expect(bench.js("window.evkWorkbench.findings()") == check_lines(evkmap, folder, "MAP02.ekm"),
           "findings of the faulty map differ from evkmap check's lines")
    status, printed, saved = bench.saved("pg", "2")
    out_folder = fresh_folder(root, "evkout-faulty", {"MAP02.ekm": faulty})
    expected = run(evkout, ["MAP02.ekm", "2"], out_folder)
    expect((status, printed) == expected and saved == files_in(out_folder, {"MAP02.ekm"}),
           f"evkout on the faulty map: {status} {printed!r} {sorted(saved)}")


def map_set_scenario(bench, tools, root, examples):
    evkmap, evkin, evkout = tools
    config = read(os.path.join(examples, "mapset.txt"))
    made = fresh_folder(root, "made", {"MAP01.ekm": read(os.path.join(examples, "MAP01.ekm"))})
    run(evkout, ["MAP01.ekm", "7"], made)
    files = {"Map07.set": read(os.path.join(made, "Map07.set")),
             "Map07.stm": read(os.path.join(made, "Map07.stm")), "mapset.txt": config}
    folder = fresh_folder(root, "set", files)
    bench.open_through_input([os.path.join(folder, name) for name in files])
    expect(bench.js("window.evkWorkbench.map().source") == "set", "the map set is not shown")
    expect(bench.js("window.evkWorkbench.findings()") == check_lines(evkmap, folder, "Map07.set"),
           "findings of the map set differ from evkmap check's lines")
    status, printed, saved = bench.saved("ekm", "7")
    in_folder = fresh_folder(root, "evkin", {"Map07.set": files["Map07.set"], "mapset.txt": config})
    expected_status, expected_printed = run(evkin, ["7"], in_folder)
    expect((status, printed) == (expected_status, expected_printed), f"evkin run {status} {printed!r}")
    expect(saved == files_in(in_folder, {"Map07.set", "mapset.txt"}) and list(saved) == ["MAP07.ekm"],
           f"the EVK map file differs from evkin's: {sorted(saved)}")

    # Without its tile map file; a file of garbage: each with check's lines,
    # and what was open before stays open.
    alone = fresh_folder(root, "alone", {"Map07.set": files["Map07.set"]})
    bench.open_through_input([os.path.join(alone, "Map07.set")])
    expect(bench.js("window.evkWorkbench.findings()") == check_lines(evkmap, alone, "Map07.set"),
           "findings of the map set alone differ from evkmap check's lines")
    status, printed, saved = bench.saved("ekm", "7")
    in_folder = fresh_folder(root, "evkin-alone", {"Map07.set": files["Map07.set"]})
    expected = run(evkin, ["7"], in_folder)
    expect((status, printed) == expected and saved == files_in(in_folder, {"Map07.set"}),
           f"evkin without mapset.txt: {status} {printed!r} {sorted(saved)}")
    garbage = fresh_folder(root, "garbage", {"junk.ekm": bytes(range(256)) * 40})
    bench.open_through_input([os.path.join(garbage, "junk.ekm")])
    expect(bench.js("window.evkWorkbench.findings()") == check_lines(evkmap, garbage, "junk.ekm"),
           "findings of the garbage differ from evkmap check's lines")
    expect([m["name"] for m in bench.js("window.evkWorkbench.maps()")][-3:] ==
           ["Map07.set", "Map07.set", "junk.ekm"], "the maps opened are not all listed")


def edit_scenario(browser, evkmap, root, examples):
    folder = fresh_folder(root, "edit", {"MAP01.ekm": read(os.path.join(examples, "MAP01.ekm")),
                                         "mapset.txt": read(os.path.join(examples, "mapset.txt"))})
    status, out = run(evkmap, ["edit", "MAP01.ekm", "-o", "edit.html"], folder)
    expect((status, out) == (0, "wrote edit.html\n"), f"evkmap edit: {status} {out!r}")
    bench = Workbench(browser, os.path.join(folder, "edit.html"))
    expect([m["name"] for m in bench.js("window.evkWorkbench.maps()")] == ["MAP01.ekm"],
           "the page of evkmap edit does not hold the map")
    expect(bench.js("window.evkWorkbench.findings()") == check_lines(evkmap, folder, "MAP01.ekm"),
           "findings of the preloaded map differ from evkmap check's lines")


def main(page, evkmap, evkin, evkout, examples):
    if not page or not os.path.isfile(page):
        print("SKIP: no workbench page (this build has no WebAssembly toolchain)")
        return SKIP
    chromium = find_chromium()
    if chromium is None:
        print("SKIP: no Chromium found (set EVK_CHROMIUM or put chromium on the PATH)")
        return SKIP
    tools = tuple(os.path.abspath(p) for p in (evkmap, evkin, evkout))
    page, examples = os.path.abspath(page), os.path.abspath(examples)
    root = tempfile.mkdtemp(prefix="evk-workbench-")
    browser = Browser(chromium, os.path.join(root, "profile"))
    try:
        browser.open_tab()
        bench = Workbench(browser, page)
        evk_map_scenario(bench, tools, root, examples)
        map_set_scenario(bench, tools, root, examples)
        requests = [e["params"]["request"]["url"] for e in browser.events
                    if e.get("method") == "Network.requestWillBeSent"]
        expect(requests == [bench.url], f"requests beyond the page: {requests}")
        edit_scenario(browser, tools[0], root, examples)
    finally:
        browser.close()
        shutil.rmtree(root, ignore_errors=True)
    if FAILURES:
        print(f"{len(FAILURES)} failure(s)", file=sys.stderr)
        return 1
    print("workbench: all scenarios passed")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
