#!/usr/bin/env python3
"""Makes the workbench page: the template with the page's style and script,
Emscripten's loader and the module (base64) put in at their markers; and,
for evkmap, a C++ source that holds the page's bytes."""
import argparse
import base64
import pathlib

parser = argparse.ArgumentParser()
parser.add_argument("--template", required=True)
parser.add_argument("--style", required=True)
parser.add_argument("--script", required=True)
parser.add_argument("--loader", required=True)
parser.add_argument("--module", required=True)
parser.add_argument("--page", required=True)
parser.add_argument("--source", required=True)
args = parser.parse_args()


def text(name):
    return pathlib.Path(name).read_text(encoding="utf-8")


# A script holds no "</script" of its own: the loader never does, but make sure.
def script(body):
    return body.replace("</script", "<\\/script")


page = text(args.template)
parts = {
    "/*@EVK_STYLE@*/": text(args.style),
    "/*@EVK_LOADER@*/": script(text(args.loader)),
    "@EVK_MODULE@": base64.b64encode(pathlib.Path(args.module).read_bytes()).decode("ascii"),
    "/*@EVK_SCRIPT@*/": script(text(args.script)),
}
for marker, part in parts.items():
    if page.count(marker) != 1:
        raise SystemExit(f"{args.template}: marker {marker} must occur once")
    page = page.replace(marker, part)
data = page.encode("utf-8")
pathlib.Path(args.page).write_bytes(data)

# The page as a string literal in pieces of 96 bytes; what is not printable
# ASCII, and the characters a literal escapes, as octal escapes.
lines = []
for start in range(0, len(data), 96):
    piece = "".join(
        chr(b) if 0x20 <= b < 0x7F and chr(b) not in '"\\?' else f"\\{b:03o}"
        for b in data[start:start + 96])
    lines.append(f'    "{piece}"')
source = (
    "// Made by workbench/make_page.py from the workbench page: do not edit.\n"
    '#include "workbench/workbench_page.h"\n\n'
    "namespace evkmap {\n\n"
    "namespace {\n"
    "constexpr char kPage[] =\n" + "\n".join(lines) + ";\n"
    "}  // namespace\n\n"
    "std::string_view WorkbenchPage() { return {kPage, sizeof kPage - 1}; }\n\n"
    "}  // namespace evkmap\n")
pathlib.Path(args.source).write_text(source, encoding="ascii")
