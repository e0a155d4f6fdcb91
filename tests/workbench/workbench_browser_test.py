#!/usr/bin/env python3
"""Opens the workbench page in a real browser (headless Chromium, from the
file system, over the DevTools protocol; or with EVK_WORKBENCH_BROWSER=firefox,
Debian's firefox-esr through puppeteer-core, see browsers.py) and holds what the page reads,
checks, draws and converts to what the programs do with the same files:

  * an EVK map file (the bundled example) opened through the page's file
    input: its hexes, the lines of `evkmap check`, the readout of a hex under
    a real mouse move, the view after a zoom step and after fit, the terrain
    colours at hex centres in a screenshot, and the game files against
    evkout's;
  * the same map with a hex line missing: check's lines and evkout's
    message and status;
  * the example edited by real pointer and key events (a tile painted on a
    rectangle, a road across an odd/even column boundary, a finding's fix,
    Ctrl+Z and Ctrl+Shift+Z): the file saved against `evkmap fix` with the
    same hex lines written in evkin's layout, check's lines and evkout's
    files against the programs' on it, every step undone; a value out of
    range refused by the form; a map with a line shift refusing edits;
  * the example with a mapset.txt of its own: the palette's tiles (those
    only in mapset.txt too) in their hexes' colours, a selection past the
    map's edge, the top of each field's range taken by the form, the Undo
    and Redo buttons enabled as there are steps, two numbers for one field
    refused;
  * a map set (evkout's files of the example) with its tile map file and
    mapset.txt: check's lines and the EVK map file against evkin's, for
    its number and for 99, and edited, against evkin's with the edit; without
    its tile map file, a file of binary garbage, a map that ends early and a
    huge file, each with check's lines;
  * the text view: a map with a lost hex line among look-alike lines, its
    shift's places, one picked, its hex painted and the file saved; a copied
    line taken out by a click and Delete, a line edited by keys, and bad
    bytes, a 100 KB line and 16 MB pasted, each against check and saved
    byte for byte;
  * the page evkmap edit writes with the example in it;
  * the legend's box holding all of the legend;
  * the wheel zooming in proportion to its steps, about the pointer;
  * that page without WebAssembly, with its module damaged and with the
    module failing to load: the page says which, and saves the files in it
    as they are;
  * the workbench as a designer's editor (designer_scenarios.py): the
    wand, the brush, a fill, a road, copy and paste across columns, the
    changes, the export and a move, each gesture one step;
  * whole game folders (folder_scenarios.py): the overview, pairs, Save all
    and the comparison of two maps against the programs;
  * no request beyond the page's own file.

    workbench_browser_test.py PAGE EVKMAP EVKIN EVKOUT EXAMPLES_DIR

Without the page (a build without the WebAssembly toolchain) or without
the browser the test is skipped with status 77.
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
from browsers import bridge_missing, chosen_browser, find_firefox, start_browser  # noqa: E402
import designer_scenarios  # noqa: E402
import folder_scenarios  # noqa: E402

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


def wait_for_file(path):
    """Waits (20 s at most) for a download to be written whole."""
    deadline = time.monotonic() + 20
    while not os.path.isfile(path) and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.3)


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

    def centre_of(self, selector):
        return self.js(f"""(() => {{
            const r = document.querySelector({selector!r}).getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];
        }})()""")

    def hex_centre(self, x, y):
        return self.centre_of(f'#stage [data-x="{x}"][data-y="{y}"]')

    def mouse(self, kind, point, buttons=0, modifiers=0, button="left"):
        params = {"type": kind, "x": point[0], "y": point[1], "modifiers": modifiers}
        if kind != "mouseMoved":
            params.update({"button": button, "clickCount": 1})
        if buttons:
            params["buttons"] = buttons
            params.setdefault("button", button)
        self.browser.send("Input.dispatchMouseEvent", params)

    def drag(self, start, end, modifiers=0, steps=4):
        self.mouse("mouseMoved", start, modifiers=modifiers)
        self.mouse("mousePressed", start, modifiers=modifiers)
        for i in range(1, steps + 1):
            point = (start[0] + (end[0] - start[0]) * i / steps,
                     start[1] + (end[1] - start[1]) * i / steps)
            self.mouse("mouseMoved", point, buttons=1, modifiers=modifiers)
        self.mouse("mouseReleased", end, modifiers=modifiers)

    def click(self, selector):
        self.js(f"document.querySelector({selector!r}).scrollIntoView({{block: 'center'}})")
        point = self.centre_of(selector)
        self.mouse("mouseMoved", point)
        self.mouse("mousePressed", point)
        self.mouse("mouseReleased", point)

    def key(self, key, code, virtual, modifiers=0):
        for kind in ("keyDown", "keyUp"):
            self.browser.send("Input.dispatchKeyEvent", {
                "type": kind, "key": key, "code": code, "windowsVirtualKeyCode": virtual,
                "modifiers": modifiers, **({"text": key} if kind == "keyDown" and not modifiers
                                           and len(key) == 1 else {})})

    def text(self):
        """The EVK map file a save writes now, as bytes."""
        _, _, files = self.saved("ekm", "1")
        return next(iter(files.values()))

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

    # The wheel zooms about the pointer; a drag with the middle button pans
    # by as much as the pointer moved.
    send = bench.browser.send
    send("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": 300, "y": 300,
                                      "deltaX": 0, "deltaY": -100})
    wheeled = bench.js("window.evkWorkbench.view()")
    expect(abs(wheeled["scale"] - refitted["scale"] * 1.25) < 1e-9, f"wheel zoom {wheeled}")
    send("Input.dispatchMouseEvent", {"type": "mousePressed", "x": 300, "y": 300,
                                      "button": "middle", "buttons": 4, "clickCount": 1})
    for x in (320, 360, 400):
        send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": 250, "button": "middle",
                                          "buttons": 4})
    send("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": 400, "y": 250,
                                      "button": "middle", "clickCount": 1})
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


# CTRL and SHIFT in the Input domain's modifiers.
CTRL, SHIFT = 2, 8


def hex_lines(text, W, H):
    """The line numbers (from 0) of the W x H hex lines of an EVK map file:
    the data lines after the two size lines."""
    data = [i for i, line in enumerate(text.split(b"\n")) if line and not line.startswith(b";")]
    return data[2:2 + W * H]


def evkin_line(values):
    """A hex line as evkin writes it: the eight values, then 24 zeros."""
    return ("".join(f"{v:3d} " for v in values[:7]) + f"{values[7]:3d}" + "  0 " * 24 + "\r\n").encode()


def edit_map_scenario(bench, tools, root, examples):
    """Edits a map with real pointer and key events: a tile painted on a
    rectangle, a road drawn across an odd/even column boundary, a fix;
    undo and redo; the saved file held to what the programs make of the same
    edits."""
    evkmap, _, evkout = tools
    example = read(os.path.join(examples, "MAP01.ekm"))
    config = read(os.path.join(examples, "mapset.txt"))
    W, H = 12, 8
    lines = example.split(b"\n")
    numbers = hex_lines(example, W, H)
    # The line of hex (0, 7) ends in a line feed alone: the one fault that
    # `fix` repairs.
    lf_alone = numbers[7 * W]
    lines[lf_alone] = lines[lf_alone][:-1]
    opened = b"\n".join(lines)
    folder = fresh_folder(root, "editing", {"MAP05.ekm": opened, "mapset.txt": config})
    bench.open_through_input([os.path.join(folder, "MAP05.ekm"), os.path.join(folder, "mapset.txt")])
    expect(bench.js("window.evkWorkbench.findings()") == check_lines(evkmap, folder, "MAP05.ekm"),
           "findings of the map to edit differ from evkmap check's lines")
    bench.js("window.evkWorkbench.zoom(1.6)")
    bench.js("window.evkWorkbench.centre(5, 3)")

    # A drag from (1, 1) to (3, 2) selects the rectangle; tile 200 from the
    # palette is painted on it, with its terrain from mapset.txt.
    bench.drag(bench.hex_centre(1, 1), bench.hex_centre(3, 2))
    selection = bench.js("window.evkWorkbench.selection()")
    expect(selection == {"x0": 1, "y0": 1, "x1": 3, "y1": 2, "hexes": 6}, f"selection {selection}")
    expect(bench.js("document.getElementById('selection').textContent") ==
           "Selected: (1, 1) to (3, 2), 6 hexes", "the selection's positions are not shown")
    bench.click('#palette button[data-bmp="200"]')
    bench.click("#fill")
    painted = bench.text()
    expect(painted != opened, "painting changed nothing")

    # Road mode (the r key); a drag from (4, 4), an even column, to (5, 4),
    # the odd column south-east of it.
    bench.key("r", "KeyR", 82)
    expect(bench.js("window.evkWorkbench.mode()") == "road", "the r key does not pick the road mode")
    bench.drag(bench.hex_centre(4, 4), bench.hex_centre(5, 4))
    roads = bench.js("window.evkWorkbench.hex(4, 4).roads")
    expect(roads == [{"side": "south-east", "road": "meets"}], f"roads of (4, 4): {roads}")
    drawn = bench.text()
    # The page draws the roads it was given in bands of its own: together
    # they are the picture's roads, each class's segments all there.
    shown_roads = bench.js(r"""(() => {
        const segments = (paths) => {
            const all = {};
            for (const p of paths) {
                (all[p.getAttribute('class')] ||= []).push(...((p.getAttribute('d') || '').match(/M[^M]*/g) || []));
            }
            for (const k in all) all[k].sort();
            return all;
        };
        const fresh = new DOMParser().parseFromString(evkWorkbench.svg(), 'image/svg+xml');
        return [segments(document.querySelectorAll('#stage path.road')), segments(fresh.querySelectorAll('path.road'))];
    })()""")
    expect(shown_roads[0] == shown_roads[1] and shown_roads[0].get("road"),
           f"the roads shown are not the picture's: {shown_roads}")

    # The fix of the line end, from its finding's button.
    fixes = bench.js("window.evkWorkbench.fixes()")
    expect(len(fixes) == 1 and fixes[0]["check"] == "line-end", f"fixes {fixes}")
    bench.click("#findings button.fix")
    fixed = bench.text()
    expect(bench.js("window.evkWorkbench.fixes()") == [], "the fix left a fix to make")

    # Ctrl+Z undoes the fix, Ctrl+Shift+Z makes it again.
    bench.key("z", "KeyZ", 90, CTRL)
    expect(bench.text() == drawn, "Ctrl+Z did not undo the fix")
    bench.key("Z", "KeyZ", 90, CTRL | SHIFT)
    expect(bench.text() == fixed, "Ctrl+Shift+Z did not redo the fix")

    # The expected file: `evkmap fix` on the opened one, then the lines of
    # the painted hexes and of the road's two hexes as evkin writes them.
    made = fresh_folder(root, "editing-expected", {"MAP05.ekm": opened, "mapset.txt": config})
    status, _ = run(evkmap, ["fix", "MAP05.ekm"], made)
    expect(status == 0, f"evkmap fix: status {status}")
    expected = read(os.path.join(made, "MAP05.ekm")).split(b"\n")
    rough = [int(v) for v in example.split(b"\n")[numbers[8]].split()[:8]]  # (8, 0): tile 200, RC 0
    expect(rough[0] == 200 and rough[4] == 0, f"hex (8, 0) is {rough}")
    for y in (1, 2):
        for x in (1, 2, 3):
            expected[numbers[y * W + x]] = evkin_line(rough)[:-1]
    for (x, y), bit in (((4, 4), 0x08), ((5, 4), 0x80)):
        values = [int(v) for v in expected[numbers[y * W + x]].split()[:8]]
        values[4] |= bit
        expected[numbers[y * W + x]] = evkin_line(values)[:-1]
    expected = b"\n".join(expected)

    # Saved with the button (a download), and through the interface.
    downloads = os.path.join(root, "downloads")
    os.makedirs(downloads)
    bench.browser.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads},
                       session=False)
    bench.click("#save-ekm")
    deadline = time.monotonic() + 20
    while not os.path.isfile(os.path.join(downloads, "MAP05.ekm")) and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.3)
    saved_file = os.path.join(downloads, "MAP05.ekm")
    expect(os.path.isfile(saved_file) and read(saved_file) == expected,
           "the EVK map file saved differs from fix's with the same line edits")
    expect(fixed == expected, "the EVK map file from save('ekm') differs from the expected one")
    expect(not bench.js("window.evkWorkbench.edit().unsaved"), "unsaved edits after the save")

    # check on the saved text gives the page's findings; evkout's files from
    # the page are evkout's from the saved text.
    checked = fresh_folder(root, "editing-check", {"MAP05.ekm": expected, "mapset.txt": config})
    expect(bench.js("window.evkWorkbench.findings()") == check_lines(evkmap, checked, "MAP05.ekm"),
           "the page's findings after the edits differ from evkmap check's on the saved file")
    status, printed, files = bench.saved("pg", "5")
    expected_run = run(evkout, ["MAP05.ekm", "5"], checked)
    expect((status, printed) == expected_run and len(files) == 3 and
           files == files_in(checked, {"MAP05.ekm", "mapset.txt"}),
           f"evkout's files from the page differ: {status} {printed!r} {sorted(files)}")

    # Undoing every step gives the opened bytes.
    steps = 0
    while bench.js("window.evkWorkbench.undo().changed"):
        steps += 1
    expect(steps == 3, f"{steps} steps undone, not 3")
    expect(bench.text() == opened, "undoing every step does not give the opened bytes")

    # A value out of its field's range is refused in the form, with the range.
    bench.key("s", "KeyS", 83)
    point = bench.hex_centre(2, 2)
    bench.mouse("mousePressed", point)
    bench.mouse("mouseReleased", point)
    bench.click("#field-bmp")
    bench.js("document.getElementById('field-bmp').select()")
    bench.browser.send("Input.insertText", {"text": "300"})
    bench.click("#apply")
    expect(bench.js("document.getElementById('edit-message').textContent") ==
           "bmp 300 is outside 1 to 237: nothing changed", "the form took bmp 300")
    expect(bench.text() == opened, "a refused value changed the map")

    # With a copied hex line (a line shift), no hex is edited: a road drawn
    # is refused with the session's message, and the map stays as opened.
    shifted = b"\n".join(lines[:numbers[30]] + [lines[numbers[30]]] + lines[numbers[30]:])
    folder = fresh_folder(root, "shifted", {"MAP06.ekm": shifted, "mapset.txt": config})
    bench.open_through_input([os.path.join(folder, "MAP06.ekm"), os.path.join(folder, "mapset.txt")])
    why = bench.js("document.getElementById('edit-why').textContent")
    expect(why == "no hex can be edited while the map has a line-shift error (line 40): the places "
           "of the hex lines are not known until it is fixed", f"why: {why!r}")
    bench.key("r", "KeyR", 82)
    bench.drag(bench.hex_centre(4, 4), bench.hex_centre(5, 4))
    expect(bench.js("document.getElementById('edit-message').textContent") == why,
           "a road drawn on a shifted map is not refused with the session's message")
    expect(bench.text() == shifted, "an edit refused changed the shifted map")
    # Fix all certain makes what `evkmap fix` makes of it.
    bench.click("#fix-all")
    run(evkmap, ["fix", "MAP06.ekm"], folder)
    expect(bench.text() == read(os.path.join(folder, "MAP06.ekm")),
           "fix all certain differs from evkmap fix")
    bench.key("s", "KeyS", 83)


def palette_and_form_scenario(bench, tools, root, examples):
    """The palette, a selection past the map's edge, the form at the top of
    each field's range, the Undo and Redo buttons, and a value of two numbers
    refused, on the example with a mapset.txt of its own."""
    example = read(os.path.join(examples, "MAP01.ekm"))
    W, H = 12, 8
    # Entries for tile 12, as the example's, and for tile 210, which no hex has.
    config = b"0\n0\n0\n0\n0\n0\n 12 0 0 4 1 0 0 -1 0\n210 0 0 7 1 0 0 0 0\n"
    folder = fresh_folder(root, "palette", {"MAP08.ekm": example, "mapset.txt": config})
    bench.open_through_input([os.path.join(folder, "MAP08.ekm"), os.path.join(folder, "mapset.txt")])
    lines = example.split(b"\n")
    numbers = hex_lines(example, W, H)
    bmps = [int(lines[n].split()[0]) for n in numbers]

    # The tiles of the map's hexes and those of mapset.txt, each in the
    # colour of the first hex that has it.
    palette = bench.js("""Array.from(document.querySelectorAll('#palette button'),
        (b) => [Number(b.dataset.bmp), getComputedStyle(b).backgroundColor, b.title])""")
    expect([bmp for bmp, _, _ in palette] == sorted(set(bmps) | {210}),
           f"palette {[bmp for bmp, _, _ in palette]}")
    for bmp, colour, title in palette:
        if bmp not in bmps:
            expect("not on the map" in title, f"the title of tile {bmp}: {title!r}")
            continue
        k = bmps.index(bmp)
        fill = bench.js(f"getComputedStyle(document.querySelector("
                        f"'#stage [data-x=\"{k % W}\"][data-y=\"{k // W}\"]')).fill")
        expect(colour == fill, f"tile {bmp} in {colour}, its hex ({k % W}, {k // W}) in {fill}")

    # A selection reaching past the map's edge ends at it.
    for corners, clamped in (((10, 6, 40, 20), {"x0": 10, "y0": 6, "x1": 11, "y1": 7, "hexes": 4}),
                             ((-5, -1, 1, 0), {"x0": 0, "y0": 0, "x1": 1, "y1": 0, "hexes": 2})):
        got = bench.js(f"window.evkWorkbench.select({', '.join(map(str, corners))})")
        expect(got == clamped, f"selection of {corners}: {got}")

    # Nothing to undo or redo yet.
    def undo_redo_disabled():
        return bench.js("['undo', 'redo'].map((id) => document.getElementById(id).disabled)")
    expect(undo_redo_disabled() == [True, True], f"a map just opened: {undo_redo_disabled()}")

    # The highest value of each field, typed into the form for hex (2, 2).
    bench.js("window.evkWorkbench.zoom(1.6)")
    bench.js("window.evkWorkbench.centre(2, 2)")
    bench.key("s", "KeyS", 83)
    point = bench.hex_centre(2, 2)
    bench.mouse("mousePressed", point)
    bench.mouse("mouseReleased", point)
    highest = {"bmp": 237, "TT1": 16, "TT2": 32767, "TT3": 32767, "RC": 255, "PL": 32767,
               "E2": 32767, "E3": 32767}  # in the order of a hex line
    for name, value in highest.items():
        bench.click(f"#field-{name}")
        bench.js(f"document.getElementById('field-{name}').select()")
        bench.browser.send("Input.insertText", {"text": str(value)})
    bench.click("#apply")
    message = bench.js("document.getElementById('edit-message').textContent")
    expect(message == "", f"the form refused the top of a range: {message!r}")
    expected = list(lines)
    expected[numbers[2 * W + 2]] = evkin_line(list(highest.values()))[:-1]
    topped = bench.text()
    expect(topped == b"\n".join(expected), "hex (2, 2) is not saved with the highest values")

    # Redo is enabled while there is a step to redo, and only then.
    expect(undo_redo_disabled() == [False, True], f"after an edit: {undo_redo_disabled()}")
    bench.click("#undo")
    expect(bench.text() == example, "the Undo button did not undo the edit")
    expect(undo_redo_disabled() == [True, False], f"after undo: {undo_redo_disabled()}")
    bench.click("#redo")
    expect(bench.text() == topped, "the Redo button did not redo the edit")
    expect(undo_redo_disabled() == [False, True], f"after redo: {undo_redo_disabled()}")
    bench.click("#undo")
    outcome = bench.js("(() => { window.evkWorkbench.select(0, 0);"
                       " return window.evkWorkbench.set({TT2: 5}); })()")
    expect(outcome["changed"], f"an edit after undo: {outcome}")
    expect(undo_redo_disabled() == [False, True], f"an edit after undo: {undo_redo_disabled()}")
    edited = bench.text()
    bench.click("#redo")
    expect(bench.text() == edited, "the Redo button redid a step over a new edit")

    # Two numbers for one field are no value for it.
    outcome = bench.js("(() => { window.evkWorkbench.select(1, 0);"
                       " return window.evkWorkbench.set({TT1: '3 4'}); })()")
    expect(outcome["refused"] and not outcome["changed"] and
           outcome["message"] == 'TT1 "3 4" is no whole number: nothing changed',
           f"set TT1 to '3 4': {outcome}")
    expect(bench.text() == edited, "a refused value changed the map")
    while bench.js("window.evkWorkbench.undo().changed"):
        pass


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
    # Map 99, the highest number evkin takes.
    status, printed, saved = bench.saved("ekm", "99")
    folder_99 = fresh_folder(root, "evkin-99", {"Map99.set": files["Map07.set"], "mapset.txt": config})
    expected_run = run(evkin, ["99"], folder_99)
    expect((status, printed) == expected_run and list(saved) == ["MAP99.ekm"] and
           saved == files_in(folder_99, {"Map99.set", "mapset.txt"}),
           f"evkin 99 from the page: {status} {printed!r} {sorted(saved)}")

    # Edited, a map set is the EVK map file evkin writes for it, with the edit
    # in that file's layout; its findings are check's on that file.
    outcome = bench.js("(() => { window.evkWorkbench.select(0, 0);"
                       " return window.evkWorkbench.set({TT2: 5}); })()")
    expect(outcome["changed"], f"an edit of the map set: {outcome}")
    written = read(os.path.join(in_folder, "MAP07.ekm"))
    expected = written.split(b"\n")
    first = hex_lines(written, 12, 8)[0]
    values = [int(v) for v in expected[first].split()[:8]]
    values[2] = 5
    expected[first] = evkin_line(values)[:-1]
    expected = b"\n".join(expected)
    status, printed, saved = bench.saved("ekm", "7")
    expect((status, printed, saved) == (0, "", {"MAP07.ekm": expected}),
           f"the edited map set saved: {status} {printed!r} {sorted(saved)}")
    checked = fresh_folder(root, "set-edited", {"MAP07.ekm": expected, "mapset.txt": config})
    expect(bench.js("window.evkWorkbench.findings()") == check_lines(evkmap, checked, "MAP07.ekm"),
           "findings of the edited map set differ from evkmap check's on its EVK map file")
    dialogs = len(bench.browser.dialogs)

    # Without its tile map file; a file of garbage: each with check's lines,
    # and what was open before stays open.
    alone = fresh_folder(root, "alone", {"Map07.set": files["Map07.set"]})
    bench.open_through_input([os.path.join(alone, "Map07.set")])
    expect(bench.browser.dialogs[dialogs:] == [
        ("confirm", "Map07.set has edits not saved. Open Map07.set and drop them?")],
           f"no question before the edits are dropped: {bench.browser.dialogs}")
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

    # A map that ends early, and a huge file (a map followed by 48 MB of lines
    # with a control byte): each gets check's lines, the page does not hang,
    # and the maps opened before stay listed.
    example = read(os.path.join(examples, "MAP01.ekm"))
    early = fresh_folder(root, "early", {"MAP03.ekm": example[: len(example) // 2]})
    bench.open_through_input([os.path.join(early, "MAP03.ekm")])
    expect(bench.js("window.evkWorkbench.findings()") == check_lines(evkmap, early, "MAP03.ekm"),
           "findings of the map that ends early differ from evkmap check's lines")
    huge = fresh_folder(root, "huge", {"MAP04.ekm": example + b"bad\x01 line\r\n" * 4_000_000})
    bench.open_through_input([os.path.join(huge, "MAP04.ekm")])
    expect(bench.js("window.evkWorkbench.findings()") == check_lines(evkmap, huge, "MAP04.ekm"),
           "findings of the huge file differ from evkmap check's lines")
    expect([m["name"] for m in bench.js("window.evkWorkbench.maps()")][-5:] ==
           ["Map07.set", "Map07.set", "junk.ekm", "MAP03.ekm", "MAP04.ekm"],
           "the maps opened are not all listed after the huge file")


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


def legend_scenario(bench):
    """The legend beside the map: every swatch and label of it inside its
    box, which is no empty one (the browser's own measure of text once gave
    0 x 0 in Firefox). The roads' lines are left out: Firefox's box of a
    stroke reaches well past its round ends."""
    box = bench.js("""(() => {
        const svg = document.querySelector('#legend svg');
        const outer = svg.getBoundingClientRect();
        const inner = Array.from(svg.querySelectorAll('g.legend > text, g.legend > rect'), (e) => e.getBoundingClientRect());
        const outside = inner.filter((r) => r.left < outer.left - 0.5 || r.right > outer.right + 0.5 ||
                                            r.top < outer.top - 0.5 || r.bottom > outer.bottom + 0.5);
        return {width: Number(svg.getAttribute('width')), height: Number(svg.getAttribute('height')),
                items: inner.length, box: JSON.stringify(outer), outside: outside.map((r) => JSON.stringify(r))};
    })()""")
    expect(box["width"] > 100 and box["height"] > 100 and box["items"] > 4 and not box["outside"],
           f"the legend's box: {box}")


def wheel_scenario(bench):
    """The wheel zooms in proportion to how far it turned: a trackpad's step
    of 8 pixels by 1.25 ** 0.08, two of them as much as one of 16; the
    point under the pointer stays where it was."""
    send = bench.browser.send
    before = bench.js("window.evkWorkbench.fit()")
    point = (420, 330)
    under = bench.js(f"""(() => {{
        const box = document.getElementById('view').getBoundingClientRect();
        const v = window.evkWorkbench.view();
        return [v.x + ({point[0]} - box.left) / v.scale, v.y + ({point[1]} - box.top) / v.scale];
    }})()""")
    for _ in range(2):
        send("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": point[0], "y": point[1],
                                          "deltaX": 0, "deltaY": -8})
    after = bench.js("window.evkWorkbench.view()")
    expect(abs(after["scale"] / before["scale"] - 1.25 ** 0.16) < 1e-9,
           f"two trackpad steps zoomed by {after['scale'] / before['scale']}")
    still = bench.js(f"""(() => {{
        const box = document.getElementById('view').getBoundingClientRect();
        const v = window.evkWorkbench.view();
        return [v.x + ({point[0]} - box.left) / v.scale, v.y + ({point[1]} - box.top) / v.scale];
    }})()""")
    expect(max(abs(still[0] - under[0]), abs(still[1] - under[1])) < 1e-6,
           f"the point under the pointer moved from {under} to {still}")


def no_module_scenario(browser, evkmap, root, examples):
    """The page of evkmap edit without WebAssembly, with its module damaged,
    and with the module failing to load: each says so, and offers the files
    in the page to save as they are."""
    folder = fresh_folder(root, "no-module", {"MAP01.ekm": read(os.path.join(examples, "MAP01.ekm")),
                                              "mapset.txt": read(os.path.join(examples, "mapset.txt"))})
    run(evkmap, ["edit", "MAP01.ekm", "-o", "edit.html"], folder)
    page = read(os.path.join(folder, "edit.html"))
    magic = b'window.evkWorkbenchModule = "AGFzbQ'  # the module's first bytes, "\0asm"
    expect(page.count(magic) == 1, "the module's bytes are not where the page keeps them")
    with open(os.path.join(folder, "damaged.html"), "wb") as f:
        f.write(page.replace(magic, b'window.evkWorkbenchModule = "AGFzbR'))
    downloads = os.path.join(root, "no-module-downloads")
    os.makedirs(downloads)
    browser.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads},
                 session=False)
    cases = (
        ("turned off", "edit.html", "delete window.WebAssembly;",
         "This page needs WebAssembly, which this browser has turned off."),
        ("damaged", "damaged.html", "",
         "This page needs WebAssembly, and the module in it is damaged: the page was changed or cut "
         "short since it was made."),
        ("failing to load", "edit.html",
         "WebAssembly.instantiate = () => Promise.reject(new RangeError('no room for its memory'));",
         "This page needs WebAssembly, and its module failed to load (RangeError: no room for its memory)."),
    )
    for what, name, before, said in cases:
        script = browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": before or ";"})
        browser.navigate("file://" + os.path.join(folder, name))
        deadline = time.monotonic() + 20
        status = ""
        while status != said and time.monotonic() < deadline:
            time.sleep(0.05)
            status = browser.evaluate("document.getElementById('status').textContent")
        browser.send("Page.removeScriptToEvaluateOnNewDocument", {"identifier": script["identifier"]})
        expect(status == said, f"without a module ({what}) the page says {status!r}")
        shown = browser.evaluate("""({
            hint: document.getElementById('no-module') && document.getElementById('no-module').textContent,
            files: Array.from(document.querySelectorAll('#page-files button'), (b) => b.dataset.name),
            openable: !document.getElementById('open-files').disabled})""")
        expect(shown["hint"] and shown["hint"].startswith(said) and shown["files"] == ["MAP01.ekm", "mapset.txt"]
               and not shown["openable"], f"without a module ({what}) the page shows {shown}")
    # What needs no module: the file in the page, saved as it is.
    browser.evaluate("document.querySelector('#page-files button[data-name=\"MAP01.ekm\"]').click()")
    saved = os.path.join(downloads, "MAP01.ekm")
    deadline = time.monotonic() + 20
    while not os.path.isfile(saved) and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.3)
    expect(os.path.isfile(saved) and read(saved) == read(os.path.join(folder, "MAP01.ekm")),
           "without a module, the map in the page is not saved as it is")

def road_map(W, H, lose=None, copy=None):
    """A map of look-alike hexes but for a road from (3, 0) south to (3, 1),
    in evkin's layout, with hex line `lose` left out or `copy` doubled."""
    text = b";Hexes across (x)\r\n%d\r\n;Hexes up/down (y)\r\n%d\r\n" % (W, H)
    for k in range(W * H):
        if k % W == 0:
            text += b";Row %d\r\n" % (k // W)
        if k % W % 10 == 0:
            text += b";x=%d\r\n" % (k % W)
        line = evkin_line([12, 4, 0, 0, 0x10 if k == 3 else 0x01 if k == W + 3 else 0, 0, 0, 0])
        if k != lose:
            text += line
        if k == copy:
            text += line
    return text


def saved_text(bench):
    """The EVK map file a save writes now, carried out in pieces: a file of
    many megabytes too."""
    data = bench.js("""(() => {
        const bytes = window.evkWorkbench.save('ekm', '1').files[0].bytes;
        const parts = [];
        for (let i = 0; i < bytes.length; i += 32768) {
          parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 32768)));
        }
        return btoa(parts.join(''));
    })()""")
    return base64.b64decode(data)


def text_view_scenario(bench, tools, root):
    """A hex line lost among look-alike lines: the places of the shift, one
    picked, its blank hex painted and saved; a copied line taken out in the
    text view; bad input held; all by real pointer and key events where a
    designer would use them."""
    evkmap = tools[0]
    whole = road_map(12, 2)
    lost = road_map(12, 2, lose=0)
    folder = fresh_folder(root, "text-lost", {"MAP05.ekm": lost})
    bench.open_through_input([os.path.join(folder, "MAP05.ekm")])
    expect(bench.js("window.evkWorkbench.findings()") == check_lines(evkmap, folder, "MAP05.ekm"),
           "findings of the map with a lost line differ from evkmap check's")
    # The candidate places, best first, in the page and through the interface.
    places = bench.js("window.evkWorkbench.places(0)")
    expect([p["what"] for p in places[:2]] == ["put in a copy of line 8 before line 9",
                                               "put in a blank hex line to paint before line 9"]
           and places[0]["evidence"] == "with a hex line here every road meets",
           f"the places of the lost line: {places}")
    shown = bench.js("[...document.querySelectorAll('#text-places button.place')]"
                     ".map((b) => b.textContent)")
    expect(shown == [p["what"] for p in places], f"the places shown: {shown}")
    expect(bench.js("document.querySelector('.text-line[data-line=\"9\"]').classList.contains('place')"),
           "the place is not marked in the text")
    # Pick the blank hex line, paint tile 12 on it, save.
    bench.click('#text-places button.place[data-place="1"]')
    expect(bench.js("window.evkWorkbench.edit().editable"), "the map is not editable after the pick")
    bench.key("s", "KeyS", 83)
    bench.click('#stage [data-x="2"][data-y="0"]')
    bench.click('#palette button[data-bmp="12"]')
    bench.click("#fill")
    expected = whole.split(b"\n")
    expected[hex_lines(whole, 12, 2)[2]] = evkin_line([12, 0, 0, 0, 0, 0, 0, 0])[:-1]
    expected = b"\n".join(expected)
    expect(saved_text(bench) == expected, "the map saved after the pick and the paint differs")
    saved = fresh_folder(root, "text-saved", {"MAP05.ekm": saved_text(bench)})
    expect(bench.js("window.evkWorkbench.findings()") == check_lines(evkmap, saved, "MAP05.ekm"),
           "findings after the pick differ from evkmap check's on the saved file")

    # A copied line taken out in the text view: a click on it, Delete.
    copied = road_map(12, 2, copy=0)
    folder = fresh_folder(root, "text-copied", {"MAP06.ekm": copied})
    bench.open_through_input([os.path.join(folder, "MAP06.ekm")])
    expect(any("[line-shift]" in line for line in bench.js("window.evkWorkbench.findings()")),
           "no line shift in the map with a copied line")
    bench.click('.text-line[data-line="8"]')
    bench.key("Delete", "Delete", 46)
    findings = bench.js("window.evkWorkbench.findings()")
    expect(not any("[line-shift]" in line for line in findings), f"the shift stays: {findings}")
    expect(saved_text(bench) == whole, "the copied line taken out does not give the map back")
    saved = fresh_folder(root, "text-copied-saved", {"MAP06.ekm": saved_text(bench)})
    expect(findings == check_lines(evkmap, saved, "MAP06.ekm"),
           "findings after the text edit differ from evkmap check's on the saved file")
    # A line edited by keys: Enter opens it, the text typed, Enter applies;
    # Ctrl+Z takes the step back.
    bench.js("document.getElementById('text-scroll').scrollTop = 0")
    bench.js("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
    bench.click('.text-line[data-line="1"]')
    deadline = time.monotonic() + 10
    while not bench.js("!!document.querySelector('.text-line.current[data-line=\"1\"]')") and \
            time.monotonic() < deadline:
        time.sleep(0.05)
    bench.key("Enter", "Enter", 13)
    # The editor opens on the key: Firefox's driver may hand it on after
    # the call returns, so the text goes in once the editor is there.
    deadline = time.monotonic() + 10
    while bench.js("document.getElementById('text-editor-box').hidden") and \
            time.monotonic() < deadline:
        time.sleep(0.05)
    bench.js("(() => { const e = document.getElementById('text-editor');"
             " e.value = ';across'; e.focus(); })()")
    bench.key("Enter", "Enter", 13)
    deadline = time.monotonic() + 10
    while bench.js("window.evkWorkbench.lines(1, 1)") != [";across\r"] and \
            time.monotonic() < deadline:
        time.sleep(0.05)
    edited_line = bench.js("window.evkWorkbench.lines(1, 1)")
    expect(edited_line == [";across\r"], f"the edited line: {edited_line}")
    bench.key("z", "KeyZ", 90, modifiers=2)
    expect(saved_text(bench) == whole, "Ctrl+Z did not take the text edit back")

    # Bad input: a line of 100 KB, bytes that are no UTF-8, NUL and a
    # Ctrl-Z typed in, then 16 MB pasted at once: each checked as check
    # does, saved byte for byte as the view holds it, shown visibly.
    odd = "\\u0000\\u001a\\u00ff\\u00e9" + "x" * 100_000
    outcome = bench.js(f"window.evkWorkbench.setLines(7, 1, '{odd}')")
    expect(outcome["changed"], f"a line of bad bytes: {outcome}")
    held = bench.js("window.evkWorkbench.lines(7, 1)[0]")
    expect(held == "\x00\x1a\xff\xe9" + "x" * 100_000, "the view does not hold the bytes given")
    text = saved_text(bench)
    expect(text.split(b"\n")[6] == b"\x00\x1a\xff\xe9" + b"x" * 100_000, "the bytes saved differ")
    saved = fresh_folder(root, "text-odd", {"MAP06.ekm": text})
    expect(bench.js("window.evkWorkbench.findings()") == check_lines(evkmap, saved, "MAP06.ekm"),
           "findings of the bad bytes differ from evkmap check's")
    bench.js("document.getElementById('text-scroll').scrollTop = 0")
    marks = bench.js("[...document.querySelectorAll('.text-line[data-line=\"7\"] .odd')]"
                     ".map((s) => s.textContent)")
    expect(marks[:4] == ["\u2400", "\u241a", "FF", "E9"], f"the odd bytes shown: {marks}")
    outcome = bench.js("window.evkWorkbench.setLines(8, 0, 'y'.repeat(16 << 20))")
    expect(outcome["changed"], f"16 MB pasted: {outcome}")
    expect(bench.js("window.evkWorkbench.lines(8, 1)[0].length") == 16 << 20, "the 16 MB line")
    text = saved_text(bench)
    saved = fresh_folder(root, "text-huge", {"MAP06.ekm": text})
    expect(bench.js("window.evkWorkbench.findings()") == check_lines(evkmap, saved, "MAP06.ekm"),
           "findings after 16 MB pasted differ from evkmap check's")
    while bench.js("window.evkWorkbench.undo().changed"):
        pass
    expect(saved_text(bench) == copied, "every step undone does not give the bytes opened")


def main(page, evkmap, evkin, evkout, examples):
    if not page or not os.path.isfile(page):
        print("SKIP: no workbench page (this build has no WebAssembly toolchain)")
        return SKIP
    kind = chosen_browser()
    if kind == "firefox":
        program = find_firefox()
        if program is None:
            print("SKIP: no Firefox found (set EVK_FIREFOX or put firefox-esr on the PATH)")
            return SKIP
        missing = bridge_missing()
        if missing:
            print("SKIP: Firefox is driven through puppeteer-core:", missing)
            return SKIP
    else:
        program = find_chromium()
        if program is None:
            print("SKIP: no Chromium found (set EVK_CHROMIUM or put chromium on the PATH)")
            return SKIP
    tools = tuple(os.path.abspath(p) for p in (evkmap, evkin, evkout))
    page, examples = os.path.abspath(page), os.path.abspath(examples)
    root = tempfile.mkdtemp(prefix="evk-workbench-")
    browser = start_browser(kind, program, os.path.join(root, "profile"))
    try:
        browser.open_tab()
        bench = Workbench(browser, page)
        evk_map_scenario(bench, tools, root, examples)
        legend_scenario(bench)
        wheel_scenario(bench)
        edit_map_scenario(bench, tools, root, examples)
        palette_and_form_scenario(bench, tools, root, examples)
        map_set_scenario(bench, tools, root, examples)
        text_view_scenario(bench, tools, root)
        designer_scenarios.run(sys.modules[__name__], bench, tools, root, kind)
        requests = [e["params"]["request"]["url"] for e in browser.events
                    if e.get("method") == "Network.requestWillBeSent"]
        # Firefox reports no request for a file: URL, the page's own included.
        expect(requests == [bench.url] or (kind == "firefox" and requests == []),
               f"requests beyond the page: {requests}")
        edit_scenario(browser, tools[0], root, examples)
        no_module_scenario(browser, tools[0], root, examples)
        folder_scenarios.run(sys.modules[__name__], browser, page, tools, root, examples)
    finally:
        browser.close()
        shutil.rmtree(root, ignore_errors=True)
    if FAILURES:
        print(f"{len(FAILURES)} failure(s)", file=sys.stderr)
        return 1
    print(f"workbench: all scenarios passed in {kind}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
