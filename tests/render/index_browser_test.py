#!/usr/bin/env python3
"""Renders a whole folder with evkmap render DIR -o OUTDIR and opens its
index.html in a real browser (headless Chromium, from the file system): the
page must show one entry per map of the folder, in name order, each with its
name, size and the counts of its findings as check counts them, and every
link must lead to a page that exists in OUTDIR and is that map's page.

    index_browser_test.py EVKMAP EVKOUT EXAMPLES_DIR

The folder holds the bundled example, a copy of it under a name that a URL
must escape, a map whose size is out of range, the three files evkout writes
from the example (the map set file is a map; the tile map file and the
scenario file are not) and a file that is neither kind. Chromium is found as
by browser_test.py; without one the test is skipped with status 77.
"""
import html.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import SKIP, find_chromium, run_chromium  # noqa: E402


class Index(html.parser.HTMLParser):
    """The entries of an index page as the browser holds them."""

    def __init__(self):
        super().__init__()
        self.entries = []  # dicts: counts, href, name, size, picture
        self._into = None

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        classes = (attributes.get("class") or "").split()
        if tag == "li" and "map" in classes:
            self.entries.append({
                "counts": tuple(int(attributes[k]) for k in
                                ("data-errors", "data-warnings", "data-notes")),
                "href": None, "name": "", "size": "", "picture": False,
            })
        elif self.entries and tag == "a":
            self.entries[-1]["href"] = attributes.get("href")
        elif self.entries and tag == "img":
            self.entries[-1]["picture"] = (attributes.get("src") or "").startswith(
                "data:image/png;base64,")
        elif self.entries and tag == "span" and classes[:1] in (["name"], ["size"]):
            self._into = classes[0]

    def handle_endtag(self, tag):
        if tag == "span":
            self._into = None

    def handle_data(self, data):
        if self._into:
            self.entries[-1][self._into] += data


def counts_of(summary):
    """(errors, warnings, notes) from check's summary line."""
    counts = {"error": 0, "warning": 0, "note": 0}
    for number, kind in re.findall(r"(\d+) (error|warning|note)s?", summary.split(": ", 1)[1]):
        counts[kind] = int(number)
    return counts["error"], counts["warning"], counts["note"]


def main(evkmap, evkout, examples):
    evkmap, evkout = os.path.abspath(evkmap), os.path.abspath(evkout)
    examples = os.path.abspath(examples)
    chromium = find_chromium()
    if chromium is None:
        print("SKIP: no Chromium found (set EVK_CHROMIUM or put chromium on the PATH; "
              "Debian: apt-get install chromium)")
        return SKIP
    problems = []
    work = tempfile.mkdtemp(prefix="evkmap-index-")
    try:
        maps = os.path.join(work, "maps")
        os.mkdir(maps)
        example = os.path.join(examples, "MAP01.ekm")
        shutil.copy(example, os.path.join(maps, "MAP01.ekm"))
        shutil.copy(example, os.path.join(maps, "my map #2.ekm"))
        with open(os.path.join(maps, "MAP04.EKM"), "wb") as f:
            f.write(b"0\r\n2\r\n")
        with open(os.path.join(maps, "readme.txt"), "wb") as f:
            f.write(b"not a map\r\n")
        subprocess.run([evkout, "MAP01.ekm", "3"], cwd=maps, check=True)
        expected = ["MAP01.ekm", "Map03.set", "MAP04.EKM", "my map #2.ekm"]

        rendered = subprocess.run([evkmap, "render", "maps", "-o", "out"], cwd=work,
                                  stdout=subprocess.PIPE, check=False)
        if rendered.returncode != 2 or b"wrote out/index.html\n" not in rendered.stdout:
            return f"render of the folder: status {rendered.returncode}, {rendered.stdout!r}"
        if sorted(os.listdir(work)) != ["maps", "out"]:
            problems.append(f"written beside the folders: {sorted(os.listdir(work))}")

        index = Index()
        index.feed(run_chromium(chromium, os.path.join(work, "profile"), "--dump-dom",
                                "file://" + os.path.join(work, "out", "index.html")))
        names = [entry["name"] for entry in index.entries]
        if names != expected:
            problems.append(f"entries {names}, not {expected}")
        for entry in index.entries:
            name = entry["name"]
            summary = subprocess.run([evkmap, "check", os.path.join("maps", name)], cwd=work,
                                     stdout=subprocess.PIPE, check=False).stdout.decode()
            counts = counts_of(summary.splitlines()[-1])
            if entry["counts"] != counts:
                problems.append(f"{name}: counts {entry['counts']}, check counts {counts}")
            size = "size unknown" if name == "MAP04.EKM" else "12 x 8"
            if entry["size"] != size:
                problems.append(f"{name}: size {entry['size']!r}, not {size!r}")
            if entry["picture"] != (name != "MAP04.EKM"):
                problems.append(f"{name}: a picture where none belongs, or none where one does")
            href = entry["href"] or ""
            target = os.path.join(work, "out", urllib.parse.unquote(href))
            if "/" in href or not os.path.isfile(target):
                problems.append(f"{name}: link {href!r} leads to no page in the output folder")
                continue
            with open(target, encoding="utf-8") as f:
                title = re.search(r"<title>(.*?)</title>", f.read())
            caption = "maps/" + name.replace("&", "&amp;")
            if not title or title.group(1) != caption:
                problems.append(f"{name}: link {href!r} leads to the page of {title and title.group(1)!r}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3]))
