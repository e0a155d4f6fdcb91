#!/usr/bin/env python3
"""Makes docs/workbench.png, the README's picture of the workbench: the
example map (examples/MAP01.ekm with its mapset.txt) put into the page by
`evkmap edit`, in headless Chromium at 1366 x 768, after the edits the
README walks through (tile 200 painted on a rectangle, a road drawn from
(4, 4) to (5, 4)) with hex (4, 4) selected.

    docs/workbench_screenshot.py [BUILD_DIR]    (default: build)

Needs an evkmap built with the workbench, and Chromium (EVK_CHROMIUM or
chromium on the PATH).
"""
import base64
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "workbench"))
from cdp import Browser  # noqa: E402


def main(build):
    evkmap = os.path.join(os.path.abspath(build), "evkmap", "evkmap")
    chromium = os.environ.get("EVK_CHROMIUM") or shutil.which("chromium") or shutil.which(
        "chromium-browser")
    if not os.path.isfile(evkmap) or not chromium:
        sys.exit("workbench_screenshot.py: needs " + evkmap + " and Chromium")
    work = tempfile.mkdtemp(prefix="evk-screenshot-")
    try:
        for name in ("MAP01.ekm", "mapset.txt"):
            shutil.copy(os.path.join(SOURCE, "examples", name), work)
        subprocess.run([evkmap, "edit", "MAP01.ekm", "-o", "page.html"], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        browser = Browser(chromium, os.path.join(work, "profile"))
        try:
            browser.open_tab()
            browser.navigate("file://" + os.path.join(work, "page.html"))
            browser.evaluate("""(async () => {
                const bench = window.evkWorkbench;
                await bench.ready();
                bench.select(1, 1, 3, 2);
                bench.tile(200);
                bench.paint(200);
                bench.road(4, 4, 5, 4, true);
                bench.select(4, 4);
                await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            })()""")
            shot = browser.send("Page.captureScreenshot", {"format": "png"})
        finally:
            browser.close()
        target = os.path.join(SOURCE, "docs", "workbench.png")
        with open(target, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        print("wrote", os.path.relpath(target, SOURCE))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build")
