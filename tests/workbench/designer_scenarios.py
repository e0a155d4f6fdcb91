"""The workbench as a designer's editor, in the browser of
workbench_browser_test.py, by real pointer and key events:

  * the magic wand (Shift adds, Ctrl takes away) and the brush selecting,
    then a flood fill from the palette's tile: the bytes against the
    expected hex lines, one step;
  * a road dragged across four hexes: one step, one undo back to the bytes
    opened;
  * a region with roads copied and pasted across an odd/even column
    boundary, its preview following the pointer: the neighbours kept, the
    cut road counted, no road finding, check's lines on the saved file; a
    paste off the map's edge clipped and said so; Escape cancelling one;
  * the changes against `evkmap diff OPENED SAVED`, one of them reverted
    from the list;
  * the export against `evkmap render`'s PNG and SVG;
  * a region moved, one undo giving back the bytes opened;
  * a region pasted into another map with a mapset.txt of its own: the
    values as copied, the terrain-tile findings as check finds them;
  * a session by the keyboard alone: Tab, the cursor, the form, Ctrl+S;
  * touch: one finger panning, two pinching (Chromium);
  * axe-core on the page: no serious or critical violation.
"""
import base64
import os

W, H = 10, 6
# A road from (1, 0) south-east to (2, 1), and on south to (2, 2).
ROADS = {(1, 0): 0x08, (2, 1): 0x80 | 0x10, (2, 2): 0x01}


def tile_of(x, y):
    return 13 if x == 4 else 12


def grid_map(t, tiles=tile_of, roads=ROADS, TT1=4):
    text = b";Hexes across (x)\r\n%d\r\n;Hexes up/down (y)\r\n%d\r\n" % (W, H)
    for y in range(H):
        text += b";Row %d\r\n;x=0\r\n" % y
        for x in range(W):
            text += t.evkin_line([tiles(x, y), TT1, 0, 0, roads.get((x, y), 0), 0, 0, 0])
    return text


def press(bench, point, modifiers=0):
    bench.mouse("mouseMoved", point, modifiers=modifiers)
    bench.mouse("mousePressed", point, modifiers=modifiers)
    bench.mouse("mouseReleased", point, modifiers=modifiers)


def bytes_of(bench, expression):
    data = bench.js(f"""(() => {{
        const bytes = {expression};
        const parts = [];
        for (let i = 0; i < bytes.length; i += 32768) {{
          parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 32768)));
        }}
        return btoa(parts.join(''));
    }})()""")
    return base64.b64decode(data)


def road_findings(bench):
    return [line for line in bench.js("window.evkWorkbench.findings()") if "road" in line]


def steps(bench):
    return bench.js("window.evkWorkbench.steps()")


def designer_scenario(t, bench, tools, root):
    evkmap = tools[0]
    expect = t.expect
    opened = grid_map(t)
    folder = t.fresh_folder(root, "designer", {"MAP07.ekm": opened})
    bench.open_through_input([os.path.join(folder, "MAP07.ekm")])
    bench.js("window.evkWorkbench.fit()")
    expect(road_findings(bench) == [], "the designer's map has road findings")
    centre = bench.hex_centre

    # The wand: tile 13's column; Shift adds tile 12's hexes; Ctrl takes
    # tile 13's away again.
    bench.key("w", "KeyW", 87)
    press(bench, centre(4, 2))
    expect(bench.js("window.evkWorkbench.selectionHexes()") == [[4, y] for y in range(H)],
           "the wand did not select the column of tile 13")
    expect(bench.js("document.getElementById('selection-count').textContent") == "6 selected",
           "the selection's count is not shown")
    press(bench, centre(0, 0), modifiers=8)
    expect(bench.js("window.evkWorkbench.selection().hexes") == W * H, "Shift did not add to the wand's")
    press(bench, centre(4, 0), modifiers=2)
    expect(bench.js("window.evkWorkbench.selection().hexes") == W * H - H,
           "Ctrl did not take from the wand's")
    same = bench.js("""(() => { const b = window.evkWorkbench; const t = b.hex(4, 2).terrain_value;
        let n = 0; for (let y = 0; y < %d; ++y) for (let x = 0; x < %d; ++x) if (b.hex(x, y).terrain_value === t) ++n;
        return [b.selectLike(4, 2, 'terrain').hexes, n]; })()""" % (H, W))
    expect(same[0] == same[1], f"the wand by terrain: {same}")
    # The brush: a drag down column 6 selects its four hexes.
    bench.key("b", "KeyB", 66)
    bench.drag(centre(6, 1), centre(6, 4), steps=6)
    expect(bench.js("window.evkWorkbench.selectionHexes()") == [[6, y] for y in range(1, 5)],
           f"the brush: {bench.js('window.evkWorkbench.selectionHexes()')}")
    # A flood fill from (0, 0) with tile 13: the hexes left of the column.
    bench.key("f", "KeyF", 70)
    bench.click('#palette button[data-bmp="13"]')
    before = steps(bench)
    press(bench, centre(0, 0))
    expected = grid_map(t, tiles=lambda x, y: 13 if x <= 4 else 12)
    expect(t.saved_text(bench) == expected, "the flood fill's bytes differ from the expected")
    expect(steps(bench) == before + 1, "the flood fill is not one step")
    bench.key("z", "KeyZ", 90, modifiers=2)
    expect(t.saved_text(bench) == opened, "Ctrl+Z did not take the fill back")

    # A road dragged down column 7 across four hexes: one step.
    bench.key("r", "KeyR", 82)
    before = steps(bench)
    bench.drag(centre(7, 1), centre(7, 4), steps=6)
    expect(steps(bench) == before + 1, f"a road across four hexes made {steps(bench) - before} steps")
    expect(bench.js("window.evkWorkbench.hex(7, 2).RC") == 0x11, "the road was not drawn")
    bench.key("z", "KeyZ", 90, modifiers=2)
    expect(t.saved_text(bench) == opened, "one undo did not take the whole road back")

    # Copy (1, 0) to (2, 1), and paste it with its corner, an odd column's
    # hex, on (6, 2), an even one's: the preview follows the pointer.
    bench.key("s", "KeyS", 83)
    bench.drag(centre(1, 0), centre(2, 1))
    bench.key("c", "KeyC", 67, modifiers=2)
    bench.key("v", "KeyV", 86, modifiers=2)
    bench.mouse("mouseMoved", centre(6, 2))
    expect(bench.js("document.querySelector('#stage .wb-stroke').getAttribute('d')") != "",
           "no paste preview under the pointer")
    press(bench, centre(6, 2))
    message = bench.js("document.getElementById('edit-message').textContent")
    expect(message == "4 hexes pasted; 1 road crossing the region's edge cut on both sides",
           f"the paste said: {message}")
    expect(road_findings(bench) == [], f"the paste made road findings: {road_findings(bench)}")
    # (1, 0)'s road south-east to (2, 1) joins (6, 2) and (7, 2).
    expect([bench.js("window.evkWorkbench.hex(6, 2).RC"), bench.js("window.evkWorkbench.hex(7, 2).RC")]
           == [0x08, 0x80], "the pasted road does not join the pasted neighbours")
    saved = t.fresh_folder(root, "designer-pasted", {"MAP07.ekm": t.saved_text(bench)})
    expect(bench.js("window.evkWorkbench.findings()") == t.check_lines(evkmap, saved, "MAP07.ekm"),
           "findings after the paste differ from evkmap check's on the saved file")
    # Off the map's edge: clipped, and said so; Escape cancels a paste.
    bench.js("window.evkWorkbench.centre(9, 5)")
    bench.key("v", "KeyV", 86, modifiers=2)
    press(bench, centre(9, 5))
    message = bench.js("document.getElementById('edit-message').textContent")
    expect("fell off the map's edge, not pasted" in message, f"the clipped paste said: {message}")
    bench.js("window.evkWorkbench.fit()")
    before = steps(bench)
    bench.key("v", "KeyV", 86, modifiers=2)
    bench.mouse("mouseMoved", centre(3, 3))
    bench.key("Escape", "Escape", 27)
    press(bench, centre(3, 3))
    bench.js("window.evkWorkbench.fit()")
    expect(steps(bench) == before and bench.js("document.querySelector('#stage .wb-stroke').getAttribute('d')") == "",
           "Escape did not cancel the paste")

    # The changes against evkmap diff OPENED SAVED, then one reverted.
    first = t.fresh_folder(root, "designer-opened", {"MAP07.ekm": opened})
    saved = t.fresh_folder(root, "designer-changed", {"MAP07.ekm": t.saved_text(bench)})
    _, out = t.run(evkmap, ["diff", os.path.join(first, "MAP07.ekm"), "MAP07.ekm"], saved)
    changes = bench.js("window.evkWorkbench.changes()")
    expect(changes == out.splitlines(), f"the changes {changes} differ from evkmap diff's {out.splitlines()}")
    bench.click("#show-changes")
    listed = bench.js("document.querySelectorAll('#changes-list li').length")
    expect(listed == len(changes), f"{listed} changes listed, {len(changes)} lines")
    expect(bench.js("document.querySelector('#stage .wb-changed').getAttribute('d')") != "",
           "the changed hexes are not marked")
    before = steps(bench)
    bench.click("#changes-list li button")
    expect(steps(bench) == before + 1 and len(bench.js("window.evkWorkbench.changes()")) < len(changes),
           "the revert of a change")

    # The export: evkmap render's bytes for the map as it stands.
    saved = t.fresh_folder(root, "designer-export", {"MAP07.ekm": t.saved_text(bench)})
    for kind in ("png", "svg"):
        t.run(evkmap, ["render", "MAP07.ekm", "-o", "MAP07." + kind], saved)
        got = bytes_of(bench, f"window.evkWorkbench.image('{kind}')")
        expect(got == t.read(os.path.join(saved, "MAP07." + kind)), f"the {kind} export differs from evkmap render's")

    # Every step undone: the bytes opened.
    while bench.js("window.evkWorkbench.undo().changed"):
        pass
    expect(t.saved_text(bench) == opened, "every step undone does not give the bytes opened")
    # A move of (1, 0) to (2, 2) onto (5, 3), then one undo.
    bench.drag(centre(1, 0), centre(2, 2))
    bench.key("m", "KeyM", 77)
    bench.mouse("mouseMoved", centre(5, 3))
    press(bench, centre(5, 3))
    expect(steps(bench) == 1, f"the move made {steps(bench)} steps")
    left = [bench.js("window.evkWorkbench.hex(1, 0).bmp"), road_findings(bench)]
    expect(left == [1, []], f"the move left its place not blank, or made road findings: {left}")
    bench.key("z", "KeyZ", 90, modifiers=2)
    expect(t.saved_text(bench) == opened, "one undo after the move does not give the bytes opened")


AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "workbench",
                   "node_modules", "axe-core", "axe.min.js")


def accessibility_scenario(t, bench):
    """axe-core run in the page with a map open and the edit panel shown:
    no serious or critical violation."""
    if not os.path.isfile(AXE):
        print("SKIP: no axe-core (npm ci in workbench/ puts it in node_modules)")
        return
    with open(AXE, encoding="utf-8") as f:
        bench.js(f.read() + "\n;0")
    found = bench.js("""window.axe.run(document, {resultTypes: ['violations']}).then((r) =>
        r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => v.id + ': ' + v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')))""")
    t.expect(found == [], f"axe-core finds serious or critical violations: {found}")


def between_maps_scenario(t, bench, tools, root):
    """A region copied from one map and pasted into another open in the
    page, whose mapset.txt gives its tiles other terrain: the values as
    copied, and the terrain-tile findings, check's on the saved file."""
    evkmap = tools[0]
    expect = t.expect
    source = t.fresh_folder(root, "between-a", {"MAP09.ekm": grid_map(t)})
    bench.open_through_input([os.path.join(source, "MAP09.ekm")])
    bench.js("window.evkWorkbench.fit()")
    bench.key("s", "KeyS", 83)
    bench.drag(bench.hex_centre(3, 1), bench.hex_centre(4, 2))
    bench.key("c", "KeyC", 67, modifiers=2)
    copied = [bench.js(f"window.evkWorkbench.hex({x}, {y}).line") for x, y in ((3, 1), (4, 1), (3, 2), (4, 2))]
    mapset = b"0\n0\n0\n0\n0\n0\n12 0 0 2 0 0 0 0 0\n13 0 0 2 0 0 0 0 0\n"
    target = t.fresh_folder(root, "between-b", {"MAP10.ekm": grid_map(t, TT1=2), "mapset.txt": mapset})
    bench.open_through_input([os.path.join(target, "MAP10.ekm"), os.path.join(target, "mapset.txt")])
    bench.js("window.evkWorkbench.fit()")
    terrain = [line for line in bench.js("window.evkWorkbench.findings()") if "[terrain-tile]" in line]
    expect(terrain == [], f"the target map has terrain-tile findings before the paste: {terrain}")
    bench.key("v", "KeyV", 86, modifiers=2)
    press(bench, bench.hex_centre(7, 2))
    # (3, 1), an odd column, lands on (7, 2), an odd one too: the rows stay.
    pasted = [bench.js(f"window.evkWorkbench.hex({x}, {y}).line") for x, y in ((7, 2), (8, 2), (7, 3), (8, 3))]
    expect(pasted == copied, f"the values pasted {pasted} differ from those copied {copied}")
    saved = t.fresh_folder(root, "between-saved", {"MAP10.ekm": t.saved_text(bench), "mapset.txt": mapset})
    findings = bench.js("window.evkWorkbench.findings()")
    expect(findings == t.check_lines(evkmap, saved, "MAP10.ekm"),
           "findings after the paste between maps differ from evkmap check's on the saved file")
    expect(any("[terrain-tile]" in line for line in findings), "no terrain-tile finding says what disagrees")
    while bench.js("window.evkWorkbench.undo().changed"):
        pass


def keyboard_scenario(t, bench, root):
    """A session by the keyboard alone: Tab to the map, the cursor moved by
    the arrows, Enter into the form, a tile typed and set, Ctrl+S saving
    the file (a download); `?` showing every key."""
    expect = t.expect
    opened = grid_map(t)
    folder = t.fresh_folder(root, "keyboard", {"MAP08.ekm": opened})
    bench.open_through_input([os.path.join(folder, "MAP08.ekm")])
    bench.js("document.activeElement.blur()")
    for _ in range(80):
        bench.key("Tab", "Tab", 9)
        if bench.js("document.activeElement.id") == "view":
            break
    expect(bench.js("document.activeElement.id") == "view", "Tab does not reach the map")
    for key, code, virtual in (("ArrowRight", "ArrowRight", 39),) * 3 + (("ArrowDown", "ArrowDown", 40),) * 3:
        bench.key(key, code, virtual)
    bench.key("ArrowUp", "ArrowUp", 38)
    cursor = bench.js("""document.querySelector('#stage .wb-cursor').getAttribute('d') ===
        document.querySelector('#stage [data-x="3"][data-y="2"]').getAttribute('d')""")
    expect(cursor, "the arrows did not bring the cursor to (3, 2)")
    bench.key("Enter", "Enter", 13)
    expect(bench.js("document.activeElement.id") == "field-bmp", "Enter did not open the form on the cursor's hex")
    bench.key("Backspace", "Backspace", 8)
    bench.key("Backspace", "Backspace", 8)
    bench.key("3", "Digit3", 51)
    bench.key("0", "Digit0", 48)
    bench.key("Enter", "Enter", 13)
    expected = grid_map(t, tiles=lambda x, y: 30 if (x, y) == (3, 2) else tile_of(x, y))
    expect(t.saved_text(bench) == expected, "the tile typed was not set on the cursor's hex")
    downloads = os.path.join(root, "keyboard-downloads")
    os.makedirs(downloads)
    bench.browser.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads},
                       session=False)
    bench.js("document.getElementById('view').focus()")
    bench.key("s", "KeyS", 83, modifiers=2)
    saved = os.path.join(downloads, "MAP08.ekm")
    t.wait_for_file(saved)
    expect(os.path.isfile(saved) and t.read(saved) == expected, "Ctrl+S did not save the file as edited")
    # t: the terrain marks on and off.
    marked = """(() => { const hex = document.querySelector('#stage .hexes path:not(.clear)');
        return hex ? getComputedStyle(hex).markerStart : 'no hex'; })()"""
    bench.key("t", "KeyT", 84)
    expect(bench.js(marked).startswith("url("), f"t did not mark the terrain: {bench.js(marked)}")
    bench.key("t", "KeyT", 84)
    expect(bench.js(marked) == "none", "t did not take the terrain marks away")
    bench.key("?", "Slash", 191, modifiers=8)
    listed = bench.js("!document.getElementById('keys').hidden && document.querySelectorAll('#keys dt').length")
    expect(listed and listed > 8, "? does not show the keys")
    bench.key("Escape", "Escape", 27)
    expect(bench.js("document.getElementById('keys').hidden"), "Escape does not close the keys")


def touch_scenario(t, bench, kind):
    """One finger pans, two pinch to zoom about their midpoint."""
    if kind == "firefox":
        print("SKIP: touch in Firefox: the remote protocol the bridge drives has no multi-touch input")
        return
    bench.js("window.evkWorkbench.fit()")
    before = bench.js("window.evkWorkbench.view()")
    centre = bench.centre_of("#view")

    def touch(kind, points):
        bench.browser.send("Input.dispatchTouchEvent", {
            "type": kind, "touchPoints": [{"x": x, "y": y, "id": i} for i, (x, y) in enumerate(points)]})

    x, y = centre
    touch("touchStart", [(x, y)])
    for step in range(1, 5):
        touch("touchMove", [(x + 10 * step, y + 5 * step)])
    touch("touchEnd", [])
    panned = bench.js("window.evkWorkbench.view()")
    moved = (before["x"] - panned["x"]) * panned["scale"], (before["y"] - panned["y"]) * panned["scale"]
    t.expect(abs(moved[0] - 40) < 2 and abs(moved[1] - 20) < 2, f"one finger panned by {moved}")
    touch("touchStart", [(x - 50, y), (x + 50, y)])
    for step in range(1, 6):
        touch("touchMove", [(x - 50 - 10 * step, y), (x + 50 + 10 * step, y)])
    touch("touchEnd", [])
    pinched = bench.js("window.evkWorkbench.view()")
    ratio = pinched["scale"] / panned["scale"]
    t.expect(abs(ratio - 2) < 0.05, f"a pinch from 100 to 200 pixels zoomed by {ratio}")


def run(t, bench, tools, root, kind):
    designer_scenario(t, bench, tools, root)
    between_maps_scenario(t, bench, tools, root)
    keyboard_scenario(t, bench, root)
    touch_scenario(t, bench, kind)
    accessibility_scenario(t, bench)
