"""The workbench on whole game folders, in the browser of workbench_browser_test.py:

  * a folder of generated maps with a few faults (a map with warnings, game
    files out of date, an EVK map file evkout refuses, a map set file without
    its tile map file) opened as a folder: the overview against `evkmap check
    DIR`, each pair's round trip against `evkmap diff`, sorting and filtering
    by findings, a tile clicked opening its map;
  * an EVK map edited in the page, then shown out of date against its game
    files; *Update game files* clicked, after which they are evkout's bytes
    of the edited file;
  * Update EVK map: evkin's file of the game files;
  * Save all as a ZIP: exactly the EVK map files the page's save gives and
    the files evkout writes from them; Save all into a folder that refuses
    writing halfway: the files not written named, every file whole;
  * the Compare panel, driven by clicks: its lines against `evkmap diff`;
  * a messy folder: a folder named like a map, two names that differ only in
    letter case, thousands of other files and a map of 16 MB, each listed
    with what is wrong, the rest working;
  * `evkmap edit DIR -o page.html`: the folder preloaded, its overview against
    `evkmap check .` in it.
"""
import base64
import io
import os
import time
import zipfile


def hex_line_at(text, index):
    """The number of the line (0-based) of hex `index` of an EVK map file."""
    lines = text.split(b"\n")
    data = [i for i, line in enumerate(lines) if line.strip() and not line.lstrip().startswith(b";")]
    return data[2 + index]


def with_bmp(text, index, bmp):
    """`text` with the bmp of hex `index` (in file order) changed."""
    lines = text.split(b"\n")
    at = hex_line_at(text, index)
    fields = lines[at].split()
    fields[0] = str(bmp).encode()
    lines[at] = b" ".join(fields) + (b"\r" if lines[at].endswith(b"\r") else b"")
    return b"\n".join(lines)


def game_files(t, evkout, root, name, text, number):
    """The three files evkout writes from `text` as map `number`."""
    folder = t.fresh_folder(root, name, {"MAP%02d.ekm" % number: text})
    status, printed = t.run(evkout, ["MAP%02d.ekm" % number, str(number)], folder)
    assert status == 0, printed
    return {n: t.read(os.path.join(folder, n)) for n in os.listdir(folder)
            if not n.lower().endswith(".ekm")}


def lines_of(t, program, args, folder):
    _, out = t.run(program, args, folder)
    return out.splitlines()


def open_as_folder(bench, folder, label):
    """Opens every file of `folder` through the page's interface, as the folder `label`."""
    files = []
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                files.append({"name": name, "data": base64.b64encode(f.read()).decode()})
    return bench.js(f"""window.evkWorkbench.open({files!r}.map((f) => new File(
        [Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0))], f.name, {{lastModified: 1000}})),
        {{folder: {label!r}}})""")


def campaign_scenario(t, bench, tools, root, examples):
    evkmap, _, evkout = tools
    example = t.read(os.path.join(examples, "MAP01.ekm"))
    config = t.read(os.path.join(examples, "mapset.txt"))
    faulty = with_bmp(example, 5, 0)  # bmp 0: a warning of check, evkout writes it all the same
    changed = with_bmp(example, 2, 150)
    files = {"MAP01.ekm": example, "MAP02.ekm": faulty, "MAP03.ekm": example,
             "MAP06.ekm": example[: len(example) // 2], "mapset.txt": config, "readme.txt": b"notes"}
    for number, text in ((1, example), (2, faulty), (3, changed), (6, example)):
        files.update(game_files(t, evkout, root, "made%d" % number, text, number))
    files["Map04.set"] = files["Map01.set"]  # a map set without its tile map file
    campaign = t.fresh_folder(root, "campaign", files)

    names = open_as_folder(bench, campaign, "campaign")
    t.expect(names[:2] == ["MAP01.ekm", "Map01.set"], f"the folder's maps: {names}")
    # 1. The overview equals evkmap check DIR.
    t.expect(bench.js("window.evkWorkbench.folderReport()") ==
             lines_of(t, evkmap, ["check", "campaign"], root),
             "the folder's overview differs from evkmap check DIR")
    entries = {e["name"]: e for e in bench.js("window.evkWorkbench.folder()")}
    t.expect(list(entries) == ["MAP01.ekm", "MAP02.ekm", "MAP03.ekm", "Map04.set", "MAP06.ekm"],
             f"one entry per map, pairs as one: {list(entries)}")
    for name, entry in entries.items():
        checked = [lines_of(t, evkmap, ["check", f], campaign)[-1] for f in
                   [name] + ([entry["pair"]] if entry["pair"] else [])]
        t.expect([f["summary"] for f in entry["files"]] == checked,
                 f"{name}: counts {entry['files']} against check's {checked}")
    t.expect((entries["MAP01.ekm"]["pair"], entries["MAP01.ekm"]["roundTrip"]) == ("Map01.set", "same"),
             f"MAP01 is not up to date: {entries['MAP01.ekm']}")
    t.expect(entries["MAP02.ekm"]["roundTrip"] == "same" and entries["MAP02.ekm"]["worst"] == "warning",
             f"MAP02: {entries['MAP02.ekm']}")
    diff3 = lines_of(t, evkmap, ["diff", "MAP03.ekm", "Map03.set"], campaign)
    t.expect(entries["MAP03.ekm"]["roundTrip"] == "differs" and
             entries["MAP03.ekm"]["differences"] == diff3 and len(diff3) == 2,
             f"MAP03's round trip: {entries['MAP03.ekm']} against {diff3}")
    in_dir = lines_of(t, evkmap, ["diff", "campaign"], root)
    t.expect(in_dir[in_dir.index("MAP03.ekm and Map03.set:") + 1:][:2] == diff3,
             f"evkmap diff DIR pairs otherwise: {in_dir}")
    not_checked = [line for line in lines_of(t, evkmap, ["check", "Map04.set"], campaign)
                   if ": not checked: " in line]
    t.expect(entries["Map04.set"]["notChecked"] == not_checked and
             any("no tile map file" in line for line in not_checked),
             f"the map set without its tile map file: {entries['Map04.set']} against {not_checked}")
    t.expect(entries["MAP06.ekm"]["roundTrip"] == "fails" and entries["Map04.set"]["pair"] is None,
             f"MAP06 and Map04: {entries['MAP06.ekm']} {entries['Map04.set']}")

    # The tiles: one per map, sorted and filtered by findings; a click opens one.
    tiles = bench.js("Array.from(document.querySelectorAll('#folder-maps li'), (li) => li.dataset.name)")
    t.expect(tiles == list(entries), f"the tiles shown: {tiles}")
    bench.js("""(() => { const s = document.getElementById('folder-sort'); s.value = 'worst';
                 s.dispatchEvent(new Event('change')); })()""")
    first = bench.js("document.querySelector('#folder-maps li').dataset.name")
    t.expect(entries[first]["worst"] == "error", f"sorted by worst finding, {first} first")
    bench.js("""(() => { const s = document.getElementById('folder-sort'); s.value = 'name';
                 s.dispatchEvent(new Event('change')); })()""")
    bench.js("""(() => { const s = document.getElementById('folder-filter'); s.value = 'stale';
                 s.dispatchEvent(new Event('change')); })()""")
    stale = bench.js("Array.from(document.querySelectorAll('#folder-maps li'), (li) => li.dataset.name)")
    t.expect(stale == ["MAP03.ekm", "MAP06.ekm"], f"filtered to those out of date: {stale}")
    bench.js("""(() => { const s = document.getElementById('folder-filter'); s.value = 'all';
                 s.dispatchEvent(new Event('change')); })()""")
    images = bench.js("""Promise.all(Array.from(document.querySelectorAll('#folder-maps img'),
        (i) => i.decode().then(() => i.naturalWidth, () => 0)))""")
    t.expect(len(images) == 5 and all(images), f"the small pictures: {images}")
    bench.click('#folder-maps li[data-name="MAP02.ekm"] .name')
    t.expect(bench.js("window.evkWorkbench.map().name") == "MAP02.ekm" and
             bench.js("document.getElementById('folder-view').hidden"),
             "a click on a tile does not open its map")
    t.expect(bench.js("window.evkWorkbench.findings()") == lines_of(t, evkmap, ["check", "MAP02.ekm"], campaign),
             "the map opened from the folder has other findings than check's")

    # 2. An EVK map edited in the page is then out of date against its game files.
    bench.js("window.evkWorkbench.openMap('MAP01.ekm')")
    outcome = bench.js("(() => { window.evkWorkbench.select(1, 1); return window.evkWorkbench.paint(200); })()")
    t.expect(outcome["changed"], f"the paint: {outcome}")
    edited = bench.text()
    bench.js("window.evkWorkbench.openMap('MAP02.ekm')")  # the edits stay with MAP01
    entry = next(e for e in bench.js("window.evkWorkbench.folder()") if e["name"] == "MAP01.ekm")
    beside = t.fresh_folder(root, "edited01", {"MAP01.ekm": edited, "Map01.set": files["Map01.set"],
                                               "Map01.stm": files["Map01.stm"]})
    expected = lines_of(t, evkmap, ["diff", "MAP01.ekm", "Map01.set"], beside)
    t.expect(entry["edited"] and entry["roundTrip"] == "differs" and entry["differences"] == expected,
             f"the edited map against its game files: {entry} against {expected}")
    t.expect(bench.js("window.evkWorkbench.compare('MAP01.ekm')") ==
             lines_of(t, evkmap, ["diff", os.path.join(campaign, "MAP01.ekm"), "MAP01.ekm"], beside),
             "MAP01 as opened against as it stands differs from evkmap diff's lines")

    # 3. Update game files, clicked: they are evkout's bytes of the edited file.
    bench.js("window.evkWorkbench.openMap('MAP01.ekm'); document.getElementById('show-folder').click()")
    bench.click('#folder-maps li[data-name="MAP01.ekm"] button.update-pg')
    entry = next(e for e in bench.js("window.evkWorkbench.folder()") if e["name"] == "MAP01.ekm")
    t.expect(entry["roundTrip"] == "same", f"after the update: {entry}")
    evkouts = game_files(t, evkout, root, "evkout01", edited, 1)
    zipped = bench.js("btoa(String.fromCharCode(...window.evkWorkbench.saveAll('zip', {ekm: false, pg: true})))")
    archive = zipfile.ZipFile(io.BytesIO(base64.b64decode(zipped)))
    t.expect(archive.testzip() is None and
             {n: archive.read(n) for n in archive.namelist()} == evkouts,
             f"the game files brought up to date are not evkout's: {archive.namelist()}")

    # 4. Save all as a ZIP: the EVK map files the page saves, the files evkout writes from them.
    bench.js("window.evkWorkbench.openMap('MAP02.ekm')")
    outcome = bench.js("(() => { window.evkWorkbench.select(0, 0, 1, 0); return window.evkWorkbench.set({bmp: 30}); })()")
    t.expect(outcome["changed"], f"the edit of MAP02: {outcome}")
    edited2 = bench.text()
    bench.js("window.evkWorkbench.openMap('MAP01.ekm')")
    outcome = bench.js("(() => { window.evkWorkbench.select(2, 2); return window.evkWorkbench.paint(41); })()")
    t.expect(outcome["changed"], f"the second edit of MAP01: {outcome}")
    edited = bench.text()
    zipped = bench.js("btoa(String.fromCharCode(...window.evkWorkbench.saveAll('zip')))")
    archive = zipfile.ZipFile(io.BytesIO(base64.b64decode(zipped)))
    expected = {"MAP01.ekm": edited, "MAP02.ekm": edited2}
    expected.update(game_files(t, evkout, root, "all01", edited, 1))
    expected.update(game_files(t, evkout, root, "all02", edited2, 2))
    got = {n: archive.read(n) for n in archive.namelist()}
    t.expect(archive.testzip() is None and archive.namelist() == sorted(expected) and got == expected,
             f"Save all's ZIP: {archive.namelist()} against {sorted(expected)}")
    t.expect(bench.js("window.evkWorkbench.folder().filter((e) => e.edited).length") == 0,
             "maps still count as changed after Save all")

    # A folder that refuses writing at the second file: the first written
    # whole, the rest named as not written and left as they were.
    bench.js("window.evkWorkbench.select(3, 3); window.evkWorkbench.paint(74)")
    bench.js("window.evkWorkbench.openMap('MAP02.ekm')")
    bench.js("window.evkWorkbench.select(3, 3); window.evkWorkbench.paint(75)")
    dialogs = len(bench.browser.dialogs)
    result = bench.js("""(async () => {
        // MAP01.ekm as opened, MAP02.ekm changed on disk since.
        const disk = new Map([['MAP01.ekm', 'old 1'], ['MAP02.ekm', 'old 2']]);
        const file = (name) => ({ lastModified: name === 'MAP01.ekm' ? 1000 : 2000,
                                  size: disk.get(name).length });
        let writes = 0;
        const folder = {
          getFileHandle: async (name, options) => {
            if (!disk.has(name) && !(options && options.create)) throw new DOMException('no', 'NotFoundError');
            return {
              getFile: async () => file(name),
              createWritable: async () => {
                if (++writes > 1) throw new DOMException('the folder refuses writing', 'NoModificationAllowedError');
                const parts = [];
                return { write: async (bytes) => { parts.push(bytes); },
                         close: async () => { disk.set(name, new TextDecoder().decode(parts[0])); },
                         abort: async () => {} };
              },
            };
          },
        };
        const outcome = await window.evkWorkbench.saveAll('folder', {ekm: true, pg: false}, folder);
        return { outcome, disk: Array.from(disk), messages: document.getElementById('messages').textContent };
    })()""")
    disk = dict(result["disk"])
    t.expect(bench.browser.dialogs[dialogs:] == [
        ("confirm", "Write 2 files into campaign?\nMAP01.ekm, MAP02.ekm"),
        ("confirm", "MAP02.ekm changed on disk since it was opened. Write over it?")],
             f"the questions before writing into the folder: {bench.browser.dialogs[dialogs:]}")
    t.expect(result["outcome"]["written"] == ["MAP01.ekm"] and
             [f["name"] for f in result["outcome"]["notWritten"]] == ["MAP02.ekm"] and
             disk["MAP02.ekm"] == "old 2" and disk["MAP01.ekm"].encode() != b"old 1" and
             "MAP02.ekm: not written: " in result["messages"],
             f"a save that fails halfway: {result['outcome']}")

    # 5. The Compare panel, by clicks: its lines are evkmap diff's.
    bench.click("#show-diff")
    for select, value in (("diff-a", "MAP03.ekm\n1"), ("diff-b", "Map03.set\n0")):
        bench.js(f"""(() => {{ const s = document.getElementById({select!r});
            s.value = Array.from(s.options).find((o) => o.value.endsWith({value!r})
                && o.value.startsWith(window.evkWorkbench.maps().find((m) => m.name === 'MAP03.ekm').folder)).value;
            s.dispatchEvent(new Event('change')); }})()""")
    bench.click("#diff-run")
    shown = bench.js("Array.from(document.querySelectorAll('#diff-lines li'), (li) => li.textContent)")
    t.expect(shown == diff3, f"the Compare panel's lines: {shown} against {diff3}")
    marked = bench.js("document.getElementById('diff-count').textContent")
    t.expect(marked == "1 hex marked", f"the hexes marked: {marked}")
    pictures = bench.js("""new Promise((done) => setTimeout(() => done(Array.from(
        document.querySelectorAll('#diff-pictures img'), (i) => i.naturalWidth)), 200))""")
    t.expect(len(pictures) == 2 and all(pictures), f"the pictures compared: {pictures}")
    bench.click('input[name="diff-layout"][value="overlay"]')
    t.expect(bench.js("document.getElementById('diff-pictures').classList.contains('overlaid')"),
             "the pictures are not overlaid")
    bench.click("#diff-close")

    # The other side of a pair: Update EVK map gives what evkin writes from the game files.
    result = bench.js("window.evkWorkbench.update('MAP03.ekm', 'ekm')")
    evkin_folder = t.fresh_folder(root, "evkin03", {"Map03.set": files["Map03.set"], "mapset.txt": config})
    expected_run = t.run(tools[1], ["3"], evkin_folder)
    bench.js("window.evkWorkbench.openMap('MAP03.ekm')")
    t.expect((result["status"], result["printed"], result["written"]) ==
             (expected_run[0], expected_run[1], ["MAP03.ekm"]) and
             bench.text() == t.read(os.path.join(evkin_folder, "MAP03.ekm")),
             f"Update EVK map is not evkin's run: {result}")

    # A map set alone: its EVK map file made by a click, then a map of the folder.
    bench.js("document.getElementById('show-folder').click()")
    bench.click('#folder-maps li[data-name="Map04.set"] button.update-ekm')
    evkin_folder = t.fresh_folder(root, "evkin04", {"Map04.set": files["Map04.set"], "mapset.txt": config})
    t.run(tools[1], ["4"], evkin_folder)
    entry = next((e for e in bench.js("window.evkWorkbench.folder()") if e["name"] == "MAP04.ekm"), None)
    t.expect(entry is not None and entry["pair"] == "Map04.set", f"the map set alone, made a pair: {entry}")
    bench.js("window.evkWorkbench.openMap('MAP04.ekm')")
    t.expect(bench.text() == t.read(os.path.join(evkin_folder, "MAP04.ekm")),
             "Make EVK map is not evkin's file")

    # The folder chosen with Open folder (its subfolders left out, as check DIR leaves them).
    # Firefox's remote protocol can give an input files, not a folder: there
    # the folder is opened through the interface alone, above.
    if os.environ.get("EVK_WORKBENCH_BROWSER", "chromium") == "firefox":
        print("workbench: Open folder's own input not driven in Firefox (its protocol gives an "
              "input no folder)")
        return
    os.makedirs(os.path.join(campaign, "old"))
    with open(os.path.join(campaign, "old", "MAP09.ekm"), "wb") as f:
        f.write(example)
    document = bench.browser.send("DOM.getDocument")
    node = bench.browser.send("DOM.querySelector",
                              {"nodeId": document["root"]["nodeId"], "selector": "#open-folder"})
    before = len(bench.js("window.evkWorkbench.maps()"))
    bench.browser.send("DOM.setFileInputFiles", {"nodeId": node["nodeId"], "files": [campaign]})
    deadline = time.monotonic() + 20
    while len(bench.js("window.evkWorkbench.maps()")) == before and time.monotonic() < deadline:
        time.sleep(0.05)
    t.expect(bench.js("window.evkWorkbench.folderReport()") ==
             lines_of(t, evkmap, ["check", "campaign"], root),
             "the folder chosen with Open folder differs from evkmap check DIR")


def messy_scenario(t, bench, tools, root, examples):
    evkmap, _, evkout = tools
    example = t.read(os.path.join(examples, "MAP01.ekm"))
    files = {"MAP01.ekm": example, "MAP07.ekm": example, "map07.ekm": with_bmp(example, 0, 0),
             "Map05.set": game_files(t, evkout, root, "messy5", example, 5)["Map05.set"],
             "MAP09.ekm": example + (b"x" * 4000 + b"\r\n") * 4200}  # 16 MB of overlong lines
    files.update(game_files(t, evkout, root, "messy1", example, 1))
    for i in range(3000):
        files["note%04d.txt" % i] = b"not a map\n"
    messy = t.fresh_folder(root, "messy", files)
    # A folder named like a map; Firefox's remote protocol gives an input no
    # folder, so there the messy folder has none.
    named_like_a_map = os.environ.get("EVK_WORKBENCH_BROWSER", "chromium") != "firefox"
    if named_like_a_map:
        os.makedirs(os.path.join(messy, "MAP08.ekm"))
    paths = [os.path.join(messy, n) for n in sorted(os.listdir(messy))]
    bench.open_through_input(paths)
    entries = {e["name"]: e for e in bench.js("window.evkWorkbench.folder()")}
    t.expect(sorted(entries) == sorted(["MAP01.ekm", "MAP07.ekm", "map07.ekm", "Map05.set",
                                        "MAP09.ekm"] + (["MAP08.ekm"] if named_like_a_map else [])),
             f"the messy folder's maps: {sorted(entries)}")
    if named_like_a_map:
        t.expect(entries.get("MAP08.ekm", {}).get("unreadable") and "cannot be read" in
                 entries.get("MAP08.ekm", {}).get("summary", ""),
                 f"the folder named like a map: {entries.get('MAP08.ekm')}")
    for name in ("MAP07.ekm", "map07.ekm", "Map05.set", "MAP09.ekm"):
        checked = lines_of(t, evkmap, ["check", name], messy)[-1]
        t.expect(entries.get(name, {}).get("summary") == checked,
                 f"{name}: {entries.get(name, {}).get('summary')} against check's {checked}")
    t.expect(entries.get("MAP01.ekm", {}).get("roundTrip") == "same" and
             entries.get("MAP07.ekm", {}).get("pair") is None,
             f"the rest: {entries.get('MAP01.ekm')} {entries.get('MAP07.ekm')}")
    bench.js("window.evkWorkbench.openMap('MAP09.ekm')")
    t.expect(bench.js("window.evkWorkbench.findings()") == lines_of(t, evkmap, ["check", "MAP09.ekm"], messy),
             "the map of 16 MB opened from the folder differs from check's lines")


def edit_folder_scenario(t, browser, tools, root, examples):
    evkmap, _, evkout = tools
    example = t.read(os.path.join(examples, "MAP01.ekm"))
    files = {"MAP01.ekm": example, "MAP02.ekm": with_bmp(example, 3, 0),
             "mapset.txt": t.read(os.path.join(examples, "mapset.txt"))}
    files.update(game_files(t, evkout, root, "edit-dir1", example, 1))
    folder = t.fresh_folder(root, "edit-dir", files)
    status, out = t.run(evkmap, ["edit", "edit-dir", "-o", "page.html"], root)
    t.expect((status, out) == (0, "wrote page.html\n"), f"evkmap edit DIR: {status} {out!r}")
    bench = t.Workbench(browser, os.path.join(root, "page.html"))
    t.expect(bench.js("window.evkWorkbench.folderReport()") == lines_of(t, evkmap, ["check", "."], folder),
             "the preloaded folder's overview differs from evkmap check . in it")
    t.expect([(e["name"], e["roundTrip"]) for e in bench.js("window.evkWorkbench.folder()")] ==
             [("MAP01.ekm", "same"), ("MAP02.ekm", None)],
             "the preloaded folder's pairs")
    t.expect(not bench.js("document.getElementById('folder-view').hidden"),
             "the preloaded folder is not shown at a glance")


def run(t, browser, page, tools, root, examples):
    bench = t.Workbench(browser, page)
    campaign_scenario(t, bench, tools, root, examples)
    messy_scenario(t, bench, tools, root, examples)
    edit_folder_scenario(t, browser, tools, root, examples)
