#!/usr/bin/env python3
"""Opens the page that evkmap diff -o writes in a real browser (headless
Chromium, from the file system): the bundled example against a copy with
three hexes changed. The page must list each difference exactly as diff
prints it, each linked to its hex, and a difference's address must select it
and highlight its hex.

    diff_browser_test.py EVKMAP EXAMPLES_DIR

Chromium is found as by browser_test.py; without one the test is skipped with
status 77.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import SKIP, W, H, Page, find_chromium, run_chromium  # noqa: E402

# Line, what it holds, and what it becomes: a tile, a terrain and a road.
CHANGES = [(16, b" 30", b" 31"), (29, b" 30   0", b" 30  11"),
           (36, b" 30   0   0   0   0", b" 30   0   0   0  17")]
EXPECTED = [
    ("hex (6, 0): tile 29 -> 30", "6 0"),
    ("hex (4, 1): terrain 1 (clear) -> 23 (forest)", "4 1"),
    ("hex (10, 1): RC 0 -> 17", "10 1"),
]


def main(evkmap, examples):
    evkmap, examples = os.path.abspath(evkmap), os.path.abspath(examples)
    chromium = find_chromium()
    if chromium is None:
        print("SKIP: no Chromium found (set EVK_CHROMIUM or put chromium on the PATH; "
              "Debian: apt-get install chromium)")
        return SKIP
    problems = []
    work = tempfile.mkdtemp(prefix="evkmap-diff-")
    try:
        with open(os.path.join(examples, "MAP01.ekm"), "rb") as f:
            lines = f.read().split(b"\r\n")
        shutil.copy(os.path.join(examples, "MAP01.ekm"), os.path.join(work, "A.ekm"))
        for number, old, new in CHANGES:
            assert lines[number - 1].startswith(old), lines[number - 1]
            lines[number - 1] = new + lines[number - 1][len(old):]
        with open(os.path.join(work, "B.ekm"), "wb") as f:
            f.write(b"\r\n".join(lines))
        run = subprocess.run([evkmap, "diff", "A.ekm", "B.ekm", "-o", "d.html"], cwd=work,
                             stdout=subprocess.PIPE, check=False)
        printed = run.stdout.decode().splitlines()
        # Each line after the place of its hex's line in B; the page lists them without.
        places = [f"B.ekm:{number}:1: " for number, _, _ in CHANGES]
        wanted = [place + text for place, (text, _) in zip(places, EXPECTED)]
        if run.returncode != 1 or printed != wanted + ["3 hexes differ"]:
            return f"diff: status {run.returncode}, printed {printed}"
        url = "file://" + os.path.join(work, "d.html")

        page = Page()
        page.feed(run_chromium(chromium, os.path.join(work, "profile-dom"), "--dump-dom", url))
        if len(page.hexes) != W * H:
            problems.append(f"{len(page.hexes)} elements with data-x or data-y, not {W * H} hexes")
        listed = [(text, attributes.get("data-at")) for text, attributes in page.findings]
        if listed != EXPECTED:
            problems.append(f"differences on the page {listed}, not {EXPECTED}")
        resting = f"{W * H} hexes, 3 differences. Point at a hex to read it."
        if page.readout != resting:
            problems.append(f"readout {page.readout!r}, not {resting!r}: did the script run?")

        selected = Page()
        selected.feed(run_chromium(chromium, os.path.join(work, "profile-hash"), "--dump-dom",
                                   url + "#finding-2"))
        if selected.highlight.get("data-selected") != "4 1":
            problems.append(f"#finding-2 highlights {selected.highlight}, not hex (4, 1)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
