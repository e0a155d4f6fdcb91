#!/usr/bin/env python3
"""Reads SVG files that evkmap render wrote with an XML parser and checks
that each is well-formed SVG with one element per hex: W x H elements (the
size its title names) carry data-x and data-y, each a hex of the map once,
each with a <title> that starts with its position, and no other element
carries either attribute.

    svg_check.py FILE.svg...
"""
import re
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"


def check(path):
    root = ET.parse(path).getroot()
    problems = []
    if root.tag != SVG + "svg":
        return [f"root element is {root.tag}, not svg in the SVG namespace"]
    title = root.find(SVG + "title")
    size = re.search(r": (\d+) x (\d+) hexes$", title.text or "") if title is not None else None
    if size is None:
        return ["the picture's title names no map size"]
    W, H = int(size.group(1)), int(size.group(2))
    seen = set()
    for element in root.iter():
        has_x, has_y = "data-x" in element.attrib, "data-y" in element.attrib
        if not has_x and not has_y:
            continue
        if not (has_x and has_y) or element.tag != SVG + "path":
            problems.append(f"{element.tag} {element.attrib} is no hex but has data-x or data-y")
            continue
        x, y = int(element.get("data-x")), int(element.get("data-y"))
        if not (0 <= x < W and 0 <= y < H) or (x, y) in seen:
            problems.append(f"hex ({x}, {y}) is off the map or drawn twice")
        seen.add((x, y))
        hex_title = element.find(SVG + "title")
        if hex_title is None or not (hex_title.text or "").startswith(f"({x}, {y}) bmp "):
            problems.append(f"hex ({x}, {y}) has no title that starts with its position")
    if len(seen) != W * H:
        problems.append(f"{len(seen)} hexes, not {W} x {H}")
    return problems


def main(paths):
    failed = False
    for path in paths:
        try:
            problems = check(path)
        except ET.ParseError as error:
            problems = [f"not well-formed XML: {error}"]
        for problem in problems:
            print(f"{path}: {problem}")
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
