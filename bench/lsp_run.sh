#!/usr/bin/env bash
# Measures evkmap lsp as an editor drives it, process start included.
#
#   bench/lsp_run.sh [--check] [BUILD_DIR]
#
# With BUILD_DIR, takes the evkmap already built there (a Release build);
# without it, configures and builds a Release tree in a temporary folder,
# removed at the end. Two sessions, each through a pipe as a client talks:
#
#   big     an 80 x 80 map padded with comment lines to 16 MB, opened; then
#           100 changes typed at its top, each answered by a hover: the time
#           to the first diagnostics and the slowest hover
#   flood   an 80 x 80 map changed 1,000 times a second for 10 seconds, a
#           hover every 100 ms: the slowest hover, the diagnostics published
#           (debounced: about one a second) and that the last are the last
#           text's, and the server's resident memory after 1 s and at the end
#
# and the peak resident memory of each. With --check, a result beyond its
# goal (printed beside it) ends the script with status 1.
#
# Needs: cmake, ninja and a C++ compiler (without BUILD_DIR), python3.
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
check=0
if [[ "${1:-}" == --check ]]; then
  check=1
  shift
fi

# shellcheck source=common.sh
source "$source_dir/bench/common.sh"
make_work_folder evk_lsp_run
find_release_build "${1:-}" evkmap
evkmap="$build_dir/evkmap/evkmap"
[[ -x "$evkmap" ]] || { echo "lsp_run.sh: no $evkmap" >&2; exit 1; }

python3 - "$evkmap" "$work" "$check" <<'PYTHON'
import json, os, resource, select, subprocess, sys, time

evkmap, work, check = sys.argv[1], sys.argv[2], sys.argv[3] == "1"

def hex_line(bmp, tt1, rc):
    return "%3d %3d   0   0 %3d   0   0   0" % (bmp, tt1, rc) + "  0" + "   0" * 23 + " "

def map_text(W, H):
    lines = [";Hexes across (x)", str(W), ";Hexes up/down (y)", str(H),
             ";bmp TT1 TT2 TT3  RC  PL  E2  E3"]
    for y in range(H):
        lines.append(";Row %d" % y)
        for x in range(W):
            if x % 10 == 0:
                lines.append(";x=%d" % x)
            lines.append(hex_line(12 + (x * 7 + y * 3) % 100, 4, 0))
    return "\r\n".join(lines) + "\r\n"

class Client:
    def __init__(self):
        self.process = subprocess.Popen([evkmap, "lsp"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, cwd=work)
        self.buffer = b""
        self.next_id = 1

    def send(self, message):
        body = json.dumps(message).encode()
        self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.process.stdin.flush()

    def request(self, method, params):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        return self.next_id

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def messages(self, timeout):
        """The messages that have come, or the first to come within `timeout` seconds."""
        out = []
        end = time.monotonic() + timeout
        while True:
            while True:
                head = self.buffer.find(b"\r\n\r\n")
                if head < 0:
                    break
                length = int(self.buffer[:head].split(b":")[1])
                if len(self.buffer) < head + 4 + length:
                    break
                out.append(json.loads(self.buffer[head + 4:head + 4 + length]))
                self.buffer = self.buffer[head + 4 + length:]
            left = end - time.monotonic()
            if out or left <= 0:
                return out
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if not ready:
                return out
            chunk = os.read(self.process.stdout.fileno(), 1 << 20)
            if not chunk:
                return out
            self.buffer += chunk

    def wait_for(self, test, timeout=60):
        """Messages until one for which `test` holds; that one, and all seen."""
        seen = []
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for message in self.messages(0.05):
                seen.append(message)
                if test(message):
                    return message, seen
        raise SystemExit("lsp_run.sh: no answer in %d s" % timeout)

    def memory_kb(self, field="VmRSS"):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    def end(self):
        self.request("shutdown", None)
        self.notify("exit", None)
        self.process.stdin.close()
        self.process.stdout.read()
        return self.process.wait()

def start(uri):
    client = Client()
    client.request("initialize", {"capabilities": {}, "rootUri": "file://" + work})
    client.notify("initialized", {})
    return client

def hover(client, uri, line):
    sent = time.monotonic()
    wanted = client.request("textDocument/hover", {"textDocument": {"uri": uri},
                                                   "position": {"line": line, "character": 1}})
    client.wait_for(lambda m: m.get("id") == wanted)
    return time.monotonic() - sent

def publication(message):
    return message.get("method") == "textDocument/publishDiagnostics"

results = []  # (what, value, unit, goal)

# ---------------------------------------------------------------- big
uri = "file://" + work + "/big.ekm"
text = map_text(80, 80)
padding = ";" + "padding " * 15 + "\r\n"
text += padding * ((16 * 1024 * 1024 - len(text)) // len(padding))
client = start(uri)
sent = time.monotonic()
client.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "ekm",
                                                        "version": 1, "text": text}})
client.wait_for(publication)
results.append(("big: 16 MB opened, to its diagnostics", time.monotonic() - sent, "s", 1.0))
slowest = 0.0
for version in range(2, 102):
    client.notify("textDocument/didChange", {
        "textDocument": {"uri": uri, "version": version},
        "contentChanges": [{"range": {"start": {"line": 0, "character": 1},
                                      "end": {"line": 0, "character": 1}}, "text": "x"}]})
    slowest = max(slowest, hover(client, uri, 10))
results.append(("big: slowest of 100 hovers, each after a change", slowest, "s", 0.25))
peak = client.memory_kb("VmHWM")
client.end()
results.append(("big: peak resident memory", peak / 1024, "MB", 200))

# ---------------------------------------------------------------- flood
uri = "file://" + work + "/flood.ekm"
client = start(uri)
client.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "ekm",
                                                        "version": 1, "text": map_text(80, 80)}})
client.wait_for(publication)
start_time = time.monotonic()
version = 1
published = []
slowest = 0.0
memory_after_1s = None
next_hover = start_time + 0.1
while time.monotonic() - start_time < 10:
    # 1,000 changes a second: as many as are due by now.
    due = int((time.monotonic() - start_time) * 1000)
    while version - 1 < due:
        version += 1
        bmp = 238 + version % 700
        client.notify("textDocument/didChange", {
            "textDocument": {"uri": uri, "version": version},
            "contentChanges": [{"range": {"start": {"line": 7, "character": 0},
                                          "end": {"line": 7, "character": 3}},
                                "text": str(bmp)}]})
    if time.monotonic() >= next_hover:
        next_hover += 0.1
        sent = time.monotonic()
        wanted = client.request("textDocument/hover", {"textDocument": {"uri": uri},
                                                       "position": {"line": 7, "character": 1}})
        _, seen = client.wait_for(lambda m: m.get("id") == wanted)
        slowest = max(slowest, time.monotonic() - sent)
        published += [m for m in seen if publication(m)]
    for message in client.messages(0):
        if publication(message):
            published.append(message)
    if memory_after_1s is None and time.monotonic() - start_time >= 1:
        memory_after_1s = client.memory_kb()
    time.sleep(0.001)
memory_at_end = client.memory_kb()
# The diagnostics come once the changes pause (or came with the last hover).
pause_end = time.monotonic() + 2
while time.monotonic() < pause_end:
    published += [m for m in client.messages(0.1) if publication(m)]
message = published[-1]
last_bmp = 238 + version % 700
last_right = message["params"]["version"] == version and \
    message["params"]["diagnostics"][0]["message"].startswith("bmp %d " % last_bmp)
results.append(("flood: changes sent in 10 s", version - 1, "", None))
results.append(("flood: slowest hover among the changes", slowest, "s", 0.1))
results.append(("flood: resident memory after 1 s", memory_after_1s / 1024, "MB", None))
results.append(("flood: resident memory at 10 s", memory_at_end / 1024, "MB",
                memory_after_1s / 1024 * 1.1 + 1))
results.append(("flood: diagnostics published", len(published), "", None))
results.append(("flood: the last diagnostics are the last text's", int(last_right), "", None))
peak = client.memory_kb("VmHWM")
client.end()
results.append(("flood: peak resident memory", peak / 1024, "MB", 20))

over = 0
for what, value, unit, goal in results:
    line = "%-50s %10.3f %s" % (what, value, unit) if isinstance(value, float) else \
           "%-50s %10d %s" % (what, value, unit)
    if goal is not None:
        line += "   (goal: at most %g %s)" % (goal, unit)
        if value > goal:
            line += "  OVER"
            over += 1
    print(line)
if not last_right:
    print("the last diagnostics are not those of the last text")
    over += 1
sys.exit(1 if check and over else 0)
PYTHON
