#!/usr/bin/env python3
"""Opens the page that evkmap render writes for the bundled example in a real
browser (headless Chromium, from the file system) and reads back what the
browser made of it: the hexes, the findings of check (exactly as check prints
them), the readout the page's script fills in, the hex a finding's address
selects, and, from a screenshot, the colours at the centres of three hexes.

    browser_test.py EVKMAP EXAMPLES_DIR

Chromium is taken from the environment variable EVK_CHROMIUM, else from the
PATH (chromium, chromium-browser, google-chrome). Without one the test is
skipped: it ends with status 77 and says why.
"""
import html.parser
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77
W, H = 12, 8  # the example map

# Three hexes of the example without a road through the centre, and the
# colours of their terrains.
KNOWN_HEXES = [
    ((0, 0), "ocean", (0x2F, 0x6F, 0xC0)),
    ((8, 3), "rough", (0xB0, 0xA0, 0x78)),
    ((3, 7), "bocage", (0x8C, 0xA8, 0x32)),
]


def find_chromium():
    named = os.environ.get("EVK_CHROMIUM")
    if named:
        return named if shutil.which(named) else None
    for name in ("chromium", "chromium-browser", "google-chrome"):
        found = shutil.which(name)
        if found:
            return found
    return None


def run_chromium(chromium, profile, *args):
    command = [
        chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--hide-scrollbars", "--force-device-scale-factor=1", "--user-data-dir=" + profile,
    ]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    command += list(args)
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, timeout=120)
    if result.returncode != 0:
        sys.exit(f"chromium failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    return result.stdout.decode("utf-8")


class Page(html.parser.HTMLParser):
    """The parts of a dumped DOM the test reads."""

    def __init__(self):
        super().__init__()
        self.hexes = []
        self.findings = []  # (text, attributes)
        self.readout = ""
        self.highlight = {}
        self.translate = None
        self._into = None

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if "data-x" in attributes or "data-y" in attributes:
            self.hexes.append((tag, attributes.get("data-x"), attributes.get("data-y")))
        if tag == "li" and (attributes.get("id") or "").startswith("finding-"):
            self.findings.append(["", attributes])
            self._into = "finding"
        if attributes.get("id") == "readout":
            self._into = "readout"
        if attributes.get("id") == "highlight":
            self.highlight = attributes
        transform = attributes.get("transform") or ""
        match = re.fullmatch(r"translate\((\d+) (\d+)\)", transform)
        if tag == "g" and match and self.translate is None:
            self.translate = (int(match.group(1)), int(match.group(2)))

    def handle_endtag(self, tag):
        if tag in ("li", "div"):
            self._into = None

    def handle_data(self, data):
        if self._into == "finding":
            self.findings[-1][0] += data
        elif self._into == "readout":
            self.readout += data


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG without interlacing, as rows of
    (r, g, b)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, chunks, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, f"unexpected PNG form {header}"
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(chunks)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + predictor) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return rows


def main(evkmap, examples):
    evkmap, examples = os.path.abspath(evkmap), os.path.abspath(examples)
    chromium = find_chromium()
    if chromium is None:
        print("SKIP: no Chromium found (set EVK_CHROMIUM or put chromium on the PATH; "
              "Debian: apt-get install chromium)")
        return SKIP
    problems = []
    work = tempfile.mkdtemp(prefix="evkmap-browser-")
    try:
        shutil.copy(os.path.join(examples, "MAP01.ekm"), work)
        checked = subprocess.run([evkmap, "check", "--all", "MAP01.ekm"], cwd=work,
                                 stdout=subprocess.PIPE, check=False).stdout.decode()
        # All but the summary line and the checks that did not run.
        expected_findings = [line for line in checked.splitlines()[:-1]
                             if ": not checked: " not in line]
        rendered = subprocess.run([evkmap, "render", "MAP01.ekm", "-o", "MAP01.html"], cwd=work,
                                  stdout=subprocess.PIPE, check=False)
        if b"wrote MAP01.html\n" not in rendered.stdout:
            return f"render did not write the page: {rendered.stdout!r}"
        url = "file://" + os.path.join(work, "MAP01.html")

        page = Page()
        page.feed(run_chromium(chromium, os.path.join(work, "profile-dom"), "--dump-dom", url))
        hexes = {(x, y) for tag, x, y in page.hexes}
        if len(page.hexes) != W * H or len(hexes) != W * H or {t for t, _, _ in page.hexes} != {"path"}:
            problems.append(f"{len(page.hexes)} elements with data-x or data-y, not the {W * H} hexes")
        texts = [text for text, _ in page.findings]
        if not expected_findings or texts != expected_findings:
            problems.append(f"findings on the page {texts}, check printed {expected_findings}")
        resting = f"{W * H} hexes, {len(expected_findings)} findings. Point at a hex to read it."
        if page.readout != resting:
            problems.append(f"readout {page.readout!r}, not {resting!r}: did the script run?")

        # A finding's address selects it and highlights its hex.
        chosen = next(attributes for _, attributes in page.findings if "data-at" in attributes)
        selected = Page()
        selected.feed(run_chromium(chromium, os.path.join(work, "profile-hash"), "--dump-dom",
                                   url + "#" + chosen["id"]))
        if selected.highlight.get("data-selected") != chosen["data-at"]:
            problems.append(f"#{chosen['id']} highlights {selected.highlight}, not hex {chosen['data-at']}")
        marked = [a for _, a in selected.findings if "selected" in (a.get("class") or "").split()]
        if [a.get("id") for a in marked] != [chosen["id"]]:
            problems.append(f"selected findings {marked}, not {chosen['id']}")

        shot = os.path.join(work, "shot.png")
        run_chromium(chromium, os.path.join(work, "profile-shot"), "--screenshot=" + shot,
                     "--window-size=1300,700", url)
        pixels = read_png(shot)
        left, top = page.translate
        for (x, y), name, colour in KNOWN_HEXES:
            cx, cy = left + 30 + 45 * x, top + 25 + 50 * y + 25 * (x % 2)
            seen = pixels[cy][cx]
            if any(abs(a - b) > 2 for a, b in zip(seen, colour)):
                problems.append(f"hex ({x}, {y}) at pixel ({cx}, {cy}) is {seen}, not {name} {colour}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
