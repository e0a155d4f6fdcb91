#!/usr/bin/env python3
"""Makes the workbench page: the template with the page's style and script,
Emscripten's loader and the module (base64) put in at their markers; and,
for evkmap, a C++ source that holds the page's bytes.

The script is written as ES modules (workbench/js/), given in an order where
each comes after those it imports from. The page is one file that fetches
nothing, so they are put into one classic script: inside one strict
function, each module becomes a function of its own, called in that order,
whose result is an object of what the module exports:

    import { a, b as c } from './x.js';   ->  const { a, b: c } = x_js;
    export function f() ...               ->  function f() ...
    export async function f() ...         ->  async function f() ...
    export const k = ...;                 ->  const k = ...;
                                              (at the end) return { f, k };

with `const x_js = (function () { ... })();` around module x.js. Nothing
else is changed. The names taken are a snapshot of the exports once the
module has run, so a module exports functions and constants, never a
variable another module would see change. Any other form of import or
export (default, namespace, `export {...}`, `export let`, a bare or dynamic
import, one not at the start of a line), a module imported before it is
put in or not among those given, a name it does not export, a module that
uses a name such as x_js itself: all end this script with a message, and
no page is written."""
import argparse
import base64
import pathlib
import re

parser = argparse.ArgumentParser()
parser.add_argument("--template", required=True)
parser.add_argument("--style", required=True)
parser.add_argument("--script", required=True, nargs="+",
                    help="the script's modules, each after those it imports from")
parser.add_argument("--loader", required=True)
parser.add_argument("--module", required=True)
parser.add_argument("--page", required=True)
parser.add_argument("--source", required=True)
args = parser.parse_args()


def text(name):
    return pathlib.Path(name).read_text(encoding="utf-8")


IMPORT = re.compile(r"^import\s*\{([^}]*)\}\s*from\s*'\./([\w.-]+\.js)';[ \t]*$", re.M)
EXPORT = re.compile(r"^export\s+((?:async\s+)?function\s*\*?\s*|const\s+)([A-Za-z_$][\w$]*)", re.M)
IDENTIFIER = re.compile(r"^[A-Za-z_$][\w$]*$")


def scope_name(path):
    return re.sub(r"\W", "_", path.name)


def module_function(path, exported, scope_names):
    """Module `path` as a function of its own: its imports taken from the
    exports of the modules before it (`exported`: their names by file);
    `scope_names`: the names the script gives the modules' objects."""
    source = text(path)
    name = scope_name(path)

    def fail(message):
        raise SystemExit(f"{path}: {message}")

    for taken in scope_names:
        if re.search(rf"(?<![\w$]){re.escape(taken)}(?![\w$])", source):
            fail(f"holds the name {taken}, which the page's script gives a module")

    def take(match):
        names, module = match.group(1), match.group(2)
        if module not in exported:
            fail(f"imports from ./{module}, which is not among the modules put in before it")
        taken = []
        for item in names.split(","):
            parts = item.split()
            if not parts:
                continue
            if len(parts) == 1:
                original, local = parts[0], parts[0]
            elif len(parts) == 3 and parts[1] == "as":
                original, local = parts[0], parts[2]
            else:
                fail(f"cannot take '{item.strip()}' from ./{module}")
            if not IDENTIFIER.match(original) or not IDENTIFIER.match(local):
                fail(f"cannot take '{item.strip()}' from ./{module}")
            if original not in exported[module]:
                fail(f"./{module} does not export {original}")
            taken.append(original if original == local else f"{original}: {local}")
        return "const { " + ", ".join(taken) + " } = " + scope_name(pathlib.Path(module)) + ";"

    # Every line that begins with import or export is one of the forms above.
    handled = {m.start() for pattern in (IMPORT, EXPORT) for m in pattern.finditer(source)}
    offset = 0
    for number, line in enumerate(source.split("\n"), 1):
        if (re.match(r"\s*(import|export)\b(?!\s*:)", line) and offset not in handled
                or re.search(r"\bimport\s*\(|\bimport\.meta\b", line)):
            fail(f"line {number}: a form of import or export the page's maker does not handle")
        offset += len(line) + 1

    body = IMPORT.sub(take, source)
    names = []

    def strip(match):
        names.append(match.group(2))
        return match.group(1) + match.group(2)

    body = EXPORT.sub(strip, body)
    if len(set(names)) != len(names):
        fail("exports a name twice")
    exported[path.name] = set(names)
    result = "{ " + ", ".join(names) + " }" if names else "{}"
    return f"const {name} = (function () {{\n{body.rstrip(chr(10))}\nreturn {result};\n}})();\n"


def page_script(paths):
    paths = [pathlib.Path(path) for path in paths]
    scope_names = {scope_name(path) for path in paths}
    if len(scope_names) != len(paths):
        raise SystemExit("make_page.py: two modules of the same name: " + " ".join(map(str, paths)))
    exported = {}
    parts = []
    for path in paths:
        parts.append(module_function(path, exported, scope_names))
    return ("// The workbench page's script, its modules put in by make_page.py.\n"
            "(function () {\n'use strict';\n" + "".join(parts) + "})();\n")


# A script holds no "</script" of its own: the loader never does, but make sure.
def script(body):
    return body.replace("</script", "<\\/script")


page = text(args.template)
parts = {
    "/*@EVK_STYLE@*/": text(args.style),
    "/*@EVK_LOADER@*/": script(text(args.loader)),
    "@EVK_MODULE@": base64.b64encode(pathlib.Path(args.module).read_bytes()).decode("ascii"),
    "/*@EVK_SCRIPT@*/": script(page_script(args.script)),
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
