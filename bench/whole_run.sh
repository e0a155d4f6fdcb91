#!/usr/bin/env bash
# Measures whole runs of evkin, evkout and evkmap check, process start
# included.
#
#   bench/whole_run.sh [--check] [BUILD_DIR]
#
# With BUILD_DIR, takes the evkin and evkout already built there (a Release
# build); without it, configures and builds a Release tree in the temporary
# folder. The inputs are made in a temporary folder, which is removed at the
# end (set EVK_KEEP_TEMP=1 to keep it and its callgrind profiles for
# callgrind_annotate):
#   - evkin 7 on a 75 x 55 Map07.set and a mapset.txt of 256 entries, again
#     with every mapset.txt value three characters wide (-99 to 999), and
#     again with every value four to six characters wide;
#   - evkout on an 80 x 80 EVK map file, map 8; again without the ";Row" and
#     ";x=" comments; again with every value three characters wide; and
#     again over the files of an earlier run, which it copies first; and
#     again in a folder of 10,000 other files (a figure without a goal);
#   - evkmap check on the first of these (its roads do not meet, so it
#     reports thousands of findings, 20 of each check shown), and on a map
#     of the same layout without findings (no roads, TT1 within 0 to 16);
#   - peak RSS alone of evkmap check --all and render -o x.html on that map
#     followed by 100 MB of lines with a control byte, and of check --all
#     over a folder of 300 copies of it (goal 10 MB each, not failed);
#   - peak RSS and seconds of evkmap fix --dry-run on maps of 20,000 lines
#     (goal 10 MB and 0.1 s) and 57,000 lines (goal 20 MB), and of check
#     --format=json on one of 37,000 lines, each with a change at either end
#     (not failed);
#   - peak RSS of check --format=json and --format=sarif over a folder of
#     1,000 maps and with --all on the first map (goal 10 MB, not failed),
#     and their instructions on the map without findings against the
#     default form's (at most 3 times, failed with --check);
#   - evkmap check against evkout on the same file (instructions) on a 20 x
#     20 map without and with a mapset.txt that fits, on evkin's own output
#     without and with its mapset.txt, and on the map without findings
#     beside a mapset.txt that does not fit it (goal 2.5 times, not failed).
# For each run it prints the instructions executed under callgrind (the whole
# process from its first instruction), the bytes of EVK map text written or
# read, the instructions per byte, the peak resident set size measured by GNU
# time outside valgrind, and whether the run keeps to its goals:
#   - instructions per byte: evkin at most 0.9, and 1.5 with values four to
#     six characters wide; evkout at most 1.0, and 1.05 over an earlier
#     run's files; evkmap check at most 2.5 times evkout's first run, on
#     either map;
#   - peak RSS: 1 MB (1024 KB) for the converters, 4 MB for evkmap check.
#     GNU time's figure holds the pages of the whole static executable that
#     the system maps in, so it moves with the size of the program as well.
# With --check the script exits with status 1 when a converter's run, or
# evkmap check's run on either map, is over its instruction goal:
# instruction counts are repeatable, so a lost quick way fails at once. The
# memory figures are shown with their verdicts but do not fail it.
#
# Needs: cmake, ninja and a C++ compiler (without BUILD_DIR), python3,
# valgrind, and GNU time as /usr/bin/time (Debian packages valgrind, time),
# which it installs with apt-get when they are missing and it runs as root.
set -euo pipefail

readonly max_peak_rss_kb=1024
readonly check_times_evkout=2.5
readonly max_check_peak_rss_kb=4096
# Instructions per byte, run by run.
declare -A goal=([evkin]=0.9 [evkin-wide]=0.9 [evkin-wider]=1.5 [evkout]=1.0 [evkout-plain]=1.0
  [evkout-wide]=1.0 [evkout-over]=1.05)

check=0
if [[ "${1:-}" == --check ]]; then
  check=1
  shift
fi

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# shellcheck source=../tools/packages.sh
source "$source_dir/tools/packages.sh"
ensure_packages valgrind time python3

# shellcheck source=common.sh
source "$source_dir/bench/common.sh"
make_work_folder evk_whole_run
find_release_build "${1:-}" evkin evkout evkmap
evkin="$build_dir/importer/evkin"
evkout="$build_dir/exporter/evkout"
evkmap="$build_dir/evkmap/evkmap"
for program in "$evkin" "$evkout" "$evkmap"; do
  [[ -x "$program" ]] || { echo "whole_run.sh: no $program" >&2; exit 1; }
done

# The inputs, a folder for each run: Map07.set (75 x 55) and mapset.txt for
# evkin, big.ekm (80 x 80) for evkout. Tile numbers, RC bytes and terrain
# values vary from hex to hex.
mkdir -p "$work/out"
python3 - "$work/in" <<'EOF'
import os, struct, sys
out = sys.argv[1]

def put(case, name, data):
    os.makedirs(f"{out}/{case}", exist_ok=True)
    open(f"{out}/{case}/{name}", "wb").write(data)

W, H = 75, 55
n = W * H
data = bytearray(123 + 7 * n)
struct.pack_into("<H", data, 101, W - 1)  # the size fields
struct.pack_into("<H", data, 103, H - 1)
for y in range(H):
    for x in range(W):
        i = y * W + x
        data[123 + 2 * n + i] = (x * 11 + y * 5) % 256                           # RC
        struct.pack_into("<H", data, 123 + 5 * n + 2 * i, (x * 7 + y * 3) % 240)  # tile

def mapset(value, width):
    lines = [";terrain configuration", "1", "2", "3"]
    for count in (2, 0, 3):
        lines.append(str(count))
        lines += [f"ignored line {k}" for k in range(count)]
    lines.append(";index  a  b  TT1 TT2 TT3  PL  E2  E3")
    for index in range(256):
        v = [value(index, k) for k in range(1, 7)]
        lines.append(f"{index:5d} 0 0 " + " ".join(f"{value:{width}d}" for value in v))
    return ("\r\n".join(lines) + "\r\n").encode()

def wider(index, k):  # four to six characters: 1000 to 31999, either sign
    value = 1000 + (index * k * 4099) % 31000
    return -value if (index + k) % 2 else value

for case, value, width in (("evkin", lambda index, k: (index * k) % 37 - 5, 4),
                           ("evkin-wide", lambda index, k: (index * k * 37) % 1099 - 99, 4),
                           ("evkin-wider", wider, 6)):
    put(case, "Map07.set", bytes(data))
    put(case, "mapset.txt", mapset(value, width))

W = H = 80
def evk_map(comments, value):
    text = [";This is a map file for the EVK system",
            ";It was generated by EVKIN from PG MAP08.set",
            ";Hexes across (x)", str(W), ";Hexes up/down (y)", str(H),
            ";bmp TT1 TT2 TT3  RC  PL  E2  E3"]
    for y in range(H):
        if comments:
            text.append(f";Row {y}")
        for x in range(W):
            if comments and x % 10 == 0:
                text.append(f";x={x}")
            bmp = (x * 7 + y * 3) % 237 + 1
            values = value(x, y, bmp)
            text.append("".join(f"{value:3d} " for value in values[:4]) +
                        " ".join(f"{value:3d}" for value in values[4:]) + "  0 " * 24)
    return ("\r\n".join(text) + "\r\n").encode()

def usual(x, y, bmp):
    return [bmp, (bmp * 5) % 32, bmp % 9, -(bmp % 3), (x + y * 3) % 256, bmp % 4, 0, bmp % 7]

def wide(x, y, bmp):
    return [100 + bmp, -10 - bmp % 89, 999 - bmp, -99 + bmp % 50, 100 + (x + y) % 156, -50, 123, 999]

def quiet(x, y, bmp):  # no road, TT1 in use: a map without findings
    return [bmp, bmp % 17, bmp % 9, -(bmp % 3), 0, bmp % 4, 0, bmp % 7]

put("evkout", "big.ekm", evk_map(True, usual))
put("check-quiet", "big.ekm", evk_map(True, quiet))
put("evkout-plain", "big.ekm", evk_map(False, usual))
put("evkout-wide", "big.ekm", evk_map(True, wide))
EOF

# evkout again over the three files it wrote before: each is copied before
# it is replaced, so that the commit can be undone.
cp -r "$work/in/evkout" "$work/in/evkout-over"
(cd "$work/in/evkout-over" && "$evkout" big.ekm 8)
# And in a folder that holds 10,000 other files, which a run looks at once.
cp -r "$work/in/evkout" "$work/in/evkout-10k"
python3 -c 'import sys
for i in range(10000): open(f"{sys.argv[1]}/notes{i:05d}.txt", "w").close()' "$work/in/evkout-10k"

# Runs "$@" in $work/out from fresh copies of the inputs of the run (its
# name, or $input_case) and prints the total instructions (callgrind) or the
# peak resident set size in KB (GNU time).
fresh_inputs() {
  rm -rf "$work/out" && mkdir "$work/out" && cp -r "$work/in/$1/"* "$work/out/"
}
instructions() {
  local name="$1"
  shift
  fresh_inputs "${input_case:-$name}"
  local status=0
  # The same environment for every run wherever it is started: a static
  # program's start reads every variable of its environment, so the count
  # would otherwise move with the caller's.
  (cd "$work/out" && env -i PATH=/usr/bin:/bin LC_ALL=C valgrind --tool=callgrind \
    --callgrind-out-file="$work/$name.callgrind" "$@" >"$work/$name.stdout" \
    2>"$work/$name.valgrind") || status=$?
  # evkmap check ends with 1 when it finds warnings.
  if (( status > ${allowed_status:-0} )); then cat "$work/$name.valgrind" >&2; exit 1; fi
  sed -n 's/^summary: *//p' "$work/$name.callgrind"
}
peak_rss_kb() {
  local name="$1"
  shift
  fresh_inputs "${input_case:-$name}"
  local status=0
  (cd "$work/out" && /usr/bin/time -v "$@" >"$work/$name.stdout" 2>"$work/$name.time") ||
    status=$?
  if (( status > ${allowed_status:-0} )); then cat "$work/$name.time" >&2; exit 1; fi
  sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): *//p' "$work/$name.time"
}

failed=0
# name instructions bytes rss max-instructions-per-byte|none max-rss enforced(1|0)
report() {
  if [[ "$5" == none ]]; then
    awk -v name="$1" -v ir="$2" -v bytes="$3" -v rss="$4" 'BEGIN {
      printf "%-12s %12d %10d %10.2f %11d  %7s  (no goal)\n", name, ir, bytes, ir / bytes, rss, "-" }'
    return
  fi
  local instructions=ok memory=ok
  if awk -v ir="$2" -v bytes="$3" -v max="$5" 'BEGIN { exit !(ir > max * bytes) }'; then
    instructions=OVER
    if [[ "$7" == 1 ]]; then failed=1; fi
  fi
  if (( $4 > $6 )); then memory=OVER; fi
  awk -v name="$1" -v ir="$2" -v bytes="$3" -v rss="$4" -v max="$5" -v verdict="$instructions" \
    -v memory="$memory" 'BEGIN {
    printf "%-12s %12d %10d %10.2f %11d  %7.2f  %s, memory %s\n", name, ir, bytes, ir / bytes, rss,
      max, verdict, memory }'
}

printf "%-12s %12s %10s %10s %11s  %7s  %s\n" run instructions bytes instr/byte "peak RSS KB" goal \
  "verdict (memory: $max_peak_rss_kb KB, check $max_check_peak_rss_kb KB)"

for run in evkin evkin-wide evkin-wider; do
  ir="$(instructions "$run" "$evkin" 7)"
  [[ -s "$work/out/MAP07.ekm" ]] || { echo "whole_run.sh: evkin wrote nothing" >&2; exit 1; }
  bytes="$(wc -c <"$work/out/MAP07.ekm")"
  report "$run" "$ir" "$bytes" "$(peak_rss_kb "$run" "$evkin" 7)" "${goal[$run]}" \
    "$max_peak_rss_kb" 1
done

for run in evkout evkout-plain evkout-wide evkout-over; do
  ir="$(instructions "$run" "$evkout" big.ekm 8)"
  [[ -s "$work/out/Map08.set" ]] || { echo "whole_run.sh: evkout wrote nothing" >&2; exit 1; }
  bytes="$(wc -c <"$work/in/$run/big.ekm")"
  if [[ $run == evkout ]]; then
    max_check_instructions_per_byte="$(awk -v ir="$ir" -v bytes="$bytes" -v times="$check_times_evkout" \
      'BEGIN { printf "%.2f", times * ir / bytes }')"
  fi
  report "$run" "$ir" "$bytes" "$(peak_rss_kb "$run" "$evkout" big.ekm 8)" "${goal[$run]}" \
    "$max_peak_rss_kb" 1
done

ir="$(instructions evkout-10k "$evkout" big.ekm 8)"
report evkout-10k "$ir" "$(wc -c <"$work/in/evkout/big.ekm")" \
  "$(peak_rss_kb evkout-10k "$evkout" big.ekm 8)" none "$max_peak_rss_kb" 0

ir="$(input_case=evkout allowed_status=1 instructions check "$evkmap" check big.ekm)"
grep -q '^big.ekm: ' "$work/check.stdout" || { echo "whole_run.sh: evkmap printed no summary" >&2; exit 1; }
rss="$(input_case=evkout allowed_status=1 peak_rss_kb check "$evkmap" check big.ekm)"
report check "$ir" "$(wc -c <"$work/in/evkout/big.ekm")" "$rss" \
  "$max_check_instructions_per_byte" "$max_check_peak_rss_kb" 1
ir="$(instructions check-quiet "$evkmap" check big.ekm)"
grep -q '^big.ekm: no problems found$' "$work/check-quiet.stdout" ||
  { echo "whole_run.sh: the map without findings has findings" >&2; exit 1; }
report check-quiet "$ir" "$(wc -c <"$work/in/check-quiet/big.ekm")" \
  "$(peak_rss_kb check-quiet "$evkmap" check big.ekm)" "$max_check_instructions_per_byte" \
  "$max_check_peak_rss_kb" 1
# Memory that must not grow with the number of findings or of maps: the
# first map followed by 100 MB of lines with a control byte (a finding
# each), checked with --all and drawn as a page, and a folder of 300 copies
# of it checked with --all. Peak RSS alone; shown with a verdict, not failed.
readonly max_flat_peak_rss_kb=10240
mkdir -p "$work/in/noisy-tail" "$work/in/noisy-folder/maps"
python3 - "$work/in/evkout/big.ekm" "$work/in/noisy-tail/tail.ekm" <<'EOF'
import sys
line = b"a line after the map\x01 that evkout never reads\r\n"
with open(sys.argv[2], "wb") as out:
    out.write(open(sys.argv[1], "rb").read())
    out.write(line * (100 * 1024 * 1024 // len(line)))
EOF
for n in $(seq 100 399); do ln "$work/in/evkout/big.ekm" "$work/in/noisy-folder/maps/MAP$n.ekm"; done
printf "\n%-22s %12s %11s  %s\n" run "bytes read" "peak RSS KB" "verdict (memory: $max_flat_peak_rss_kb KB)"
flat_row() {
  local verdict=ok
  if (( $3 > max_flat_peak_rss_kb )); then verdict=OVER; fi
  printf "%-22s %12d %11d  memory %s\n" "$1" "$2" "$3" "$verdict"
}
tail_bytes="$(wc -c <"$work/in/noisy-tail/tail.ekm")"
flat_row "check --all +100 MB" "$tail_bytes" \
  "$(input_case=noisy-tail allowed_status=1 peak_rss_kb tail-check "$evkmap" check --all tail.ekm)"
flat_row "render html +100 MB" "$tail_bytes" \
  "$(input_case=noisy-tail allowed_status=1 peak_rss_kb tail-render "$evkmap" render tail.ekm \
    -o x.html)"
flat_row "check --all 300 maps" "$((300 * $(wc -c <"$work/in/evkout/big.ekm")))" \
  "$(input_case=noisy-folder allowed_status=1 peak_rss_kb folder-check "$evkmap" check --all maps)"

# The reports of fix: its unified diff (fix --dry-run) and the repairs in
# check's JSON form, on 80 x 80 maps grown to 20,000, 37,000 and 57,000
# lines by comment lines, each with a byte order mark before its first line
# and a control byte in its last, so that the two changes stand the whole
# file apart. Peak RSS and seconds (GNU time); shown with a verdict, not
# failed.
python3 - "$work/in" <<'EOF'
import os, sys
W = H = 80
for total in (20000, 37000, 57000):
    text = [";This is a map file for the EVK system", ";Hexes across (x)", str(W),
            ";Hexes up/down (y)", str(H)]
    per = (total - 5 - 9 * W * H // 10 - H - W * H) // (W * H)
    n = 0
    for y in range(H):
        text.append(f";Row {y}")
        for x in range(W):
            if x % 10 == 0:
                text.append(f";x={x}")
            bmp = (x * 7 + y * 3) % 237 + 1
            text.append(f"{bmp:3d} {bmp % 17:3d} {bmp % 9:3d} {-(bmp % 3):3d}   0 {bmp % 4:3d}"
                        f"   0 {bmp % 7:3d}")
            for _ in range(per):
                text.append(f";note {n}")
                n += 1
    while len(text) < total - 1:
        text.append(f";note {n}")
        n += 1
    text.append(";the end\x01")
    os.makedirs(f"{sys.argv[1]}/lines-{total}", exist_ok=True)
    with open(f"{sys.argv[1]}/lines-{total}/m.ekm", "wb") as out:
        out.write(b"\xef\xbb\xbf" + ("\r\n".join(text) + "\r\n").encode())
EOF
# Peak RSS in KB and seconds of "$@", run on links to the inputs of
# $input_case (the runs only read them).
rss_and_seconds() {
  local name="$1"
  shift
  rm -rf "$work/out" && mkdir "$work/out" && cp -al "$work/in/$input_case/"* "$work/out/"
  local status=0
  (cd "$work/out" && /usr/bin/time -f '%M %e' -o "$work/$name.time" "$@" >"$work/$name.stdout" \
    2>"$work/$name.stderr") || status=$?
  if (( status > ${allowed_status:-0} )); then
    echo "whole_run.sh: $name ended with status $status" >&2
    cat "$work/$name.stderr" >&2
    exit 1
  fi
  tail -1 "$work/$name.time"  # after GNU time's line on a status other than 0
}
# name lines|maps peak-RSS-KB seconds max-KB max-seconds|none
goal_row() {
  local verdict=ok
  if (( $3 > $5 )); then verdict=OVER; fi
  if [[ "$6" != none ]] && awk -v s="$4" -v max="$6" 'BEGIN { exit !(s > max) }'; then
    verdict=OVER
  fi
  local seconds_goal="${6/none/-}"
  printf "%-28s %8d %11d %8.2f  %6d KB %5s s  %s\n" "$1" "$2" "$3" "$4" "$5" "$seconds_goal" \
    "$verdict"
}
printf "\n%-28s %8s %11s %8s  %s\n" run lines "peak RSS KB" seconds "goal and verdict"
for lines in 20000 57000; do
  read -r rss seconds < <(input_case="lines-$lines" allowed_status=1 \
    rss_and_seconds "fix-$lines" "$evkmap" fix --dry-run m.ekm)
  [[ "$(grep -c '^@@' "$work/fix-$lines.stdout")" == 2 ]] ||
    { echo "whole_run.sh: fix --dry-run on $lines lines gave no two hunks" >&2; exit 1; }
  if [[ $lines == 20000 ]]; then
    goal_row "fix --dry-run" "$lines" "$rss" "$seconds" 10240 0.1
  else
    goal_row "fix --dry-run" "$lines" "$rss" "$seconds" 20480 none
  fi
done
read -r rss seconds < <(input_case=lines-37000 allowed_status=2 \
  rss_and_seconds json-37000 "$evkmap" check --format=json m.ekm)
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$work/json-37000.stdout" ||
  { echo "whole_run.sh: check --format=json on 37,000 lines wrote no JSON" >&2; exit 1; }
goal_row "check --format=json" 37000 "$rss" "$seconds" 20480 none

# check's JSON and SARIF documents go out a file, and a finding, at a time:
# peak RSS over a folder of 1,000 maps (links to the first map) and on the
# first map with --all (every finding shown). Goal 10 MB each, not failed.
mkdir -p "$work/in/folder-1000/maps"
for n in $(seq 1000 1999); do ln "$work/in/evkout/big.ekm" "$work/in/folder-1000/maps/MAP$n.ekm"; done
for form in json sarif; do
  read -r rss seconds < <(input_case=folder-1000 allowed_status=2 \
    rss_and_seconds "folder-$form" "$evkmap" check --format="$form" maps)
  python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$work/folder-$form.stdout" ||
    { echo "whole_run.sh: check --format=$form over 1,000 maps wrote no JSON" >&2; exit 1; }
  goal_row "check --format=$form, maps" 1000 "$rss" "$seconds" 10240 none
  read -r rss seconds < <(input_case=evkout allowed_status=2 \
    rss_and_seconds "all-$form" "$evkmap" check --all --format="$form" big.ekm)
  # The findings of the document, which must be one.
  findings="$(python3 -c 'import json, sys
document = json.load(open(sys.argv[1]))
print(len(document["files"][0]["findings"]) if "files" in document
      else len(document["runs"][0]["results"]))' "$work/all-$form.stdout")" ||
    { echo "whole_run.sh: check --all --format=$form wrote no JSON" >&2; exit 1; }
  goal_row "check --all --format=$form" "$findings" "$rss" "$seconds" 10240 none
done

# The machine forms plan the repairs of fix only for a file with a finding
# that fix mends: on the map without findings they cost at most
# $forms_times_gcc times the default form (instructions, callgrind; failed
# with --check).
readonly forms_times_gcc=3
gcc_ir="$(input_case=check-quiet instructions check-quiet-gcc "$evkmap" check big.ekm)"
printf "\n%-28s %12s %12s %8s  %s\n" "run (map without findings)" instructions "gcc form" \
  times "goal and verdict"
for form in json sarif; do
  ir="$(input_case=check-quiet instructions "check-quiet-$form" "$evkmap" check \
    --format="$form" big.ekm)"
  verdict=ok
  if awk -v ir="$ir" -v gcc="$gcc_ir" -v max="$forms_times_gcc" 'BEGIN { exit !(ir > max * gcc) }'
  then
    verdict=OVER
    failed=1
  fi
  awk -v name="check --format=$form" -v ir="$ir" -v gcc="$gcc_ir" -v max="$forms_times_gcc" \
    -v verdict="$verdict" 'BEGIN {
    printf "%-28s %12d %12d %8.2f  %d times, %s\n", name, ir, gcc, ir / gcc, max, verdict }'
done

# evkmap check against evkout on the same file, instructions (callgrind), on
# more maps: 20 x 20 without findings, without and with a mapset.txt that
# fits it; evkin's own output (the 75 x 55 map of the first evkin run),
# without and with its mapset.txt; and the 80 x 80 map without findings
# beside a mapset.txt that does not fit it (every hex a terrain-tile
# finding, 20 shown). Goal 2.5 times evkout; shown with a verdict, not
# failed.
python3 - "$work/in" <<'EOF'
import os, sys
out = sys.argv[1]
W = H = 20
def put(case, name, data):
    os.makedirs(f"{out}/{case}", exist_ok=True)
    open(f"{out}/{case}/{name}", "wb").write(data)
text = [";This is a map file for the EVK system", ";Hexes across (x)", str(W),
        ";Hexes up/down (y)", str(H), ";bmp TT1 TT2 TT3  RC  PL  E2  E3"]
for y in range(H):
    text.append(f";Row {y}")
    for x in range(W):
        if x % 10 == 0:
            text.append(f";x={x}")
        bmp = (x * 7 + y * 3) % 237 + 1
        values = [bmp, bmp % 17, bmp % 9, -(bmp % 3), 0, bmp % 4, 0, bmp % 7]
        text.append("".join(f"{v:3d} " for v in values[:4]) +
                    " ".join(f"{v:3d}" for v in values[4:]) + "  0 " * 24)
small = ("\r\n".join(text) + "\r\n").encode()
def mapset(terrain):
    lines = [";terrain configuration", "1", "2", "3"]
    for count in (2, 0, 3):
        lines.append(str(count))
        lines += [f"ignored line {k}" for k in range(count)]
    lines.append(";index  a  b  TT1 TT2 TT3  PL  E2  E3")
    for index in range(256):
        lines.append(f"{index:5d} 0 0 " + " ".join(f"{v:3d}" for v in terrain(index)))
    return ("\r\n".join(lines) + "\r\n").encode()
fits = mapset(lambda b: [b % 17, b % 9, -(b % 3), b % 4, 0, b % 7])
misfit = mapset(lambda b: [(b * k) % 37 + 20 for k in range(1, 7)])
put("small", "big.ekm", small)
put("small-mapset", "big.ekm", small)
put("small-mapset", "mapset.txt", fits)
put("misfit", "mapset.txt", misfit)
EOF
cp "$work/in/check-quiet/big.ekm" "$work/in/misfit/"
mkdir -p "$work/in/evkin-own"
cp "$work/in/evkin/"* "$work/in/evkin-own/"
(cd "$work/in/evkin-own" && "$evkin" 7 >/dev/null && mv MAP07.ekm big.ekm && rm Map07.set)
mkdir -p "$work/in/evkin-own-alone"
cp "$work/in/evkin-own/big.ekm" "$work/in/evkin-own-alone/"
printf "\n%-34s %12s %12s %8s  %s\n" "run (check against evkout)" check evkout times \
  "goal and verdict"
for case in small small-mapset evkin-own-alone evkin-own misfit; do
  evkout_ir="$(input_case=$case instructions "$case-evkout" "$evkout" big.ekm 8)"
  check_ir="$(input_case=$case allowed_status=1 instructions "$case-check" "$evkmap" check big.ekm)"
  case $case in
    small) what="20 x 20, no mapset.txt" ;;
    small-mapset) what="20 x 20, mapset.txt that fits" ;;
    evkin-own-alone) what="evkin's output, no mapset.txt" ;;
    evkin-own) what="evkin's output, its mapset.txt" ;;
    misfit) what="80 x 80, mapset.txt that misfits" ;;
  esac
  awk -v name="$what" -v check="$check_ir" -v evkout="$evkout_ir" -v max="$check_times_evkout" 'BEGIN {
    printf "%-34s %12d %12d %8.2f  %.1f times, %s\n", name, check, evkout, check / evkout, max,
      (check > max * evkout) ? "OVER" : "ok" }'
done

if [[ $check == 1 && $failed == 1 ]]; then
  echo "whole_run.sh: a run is over its instruction goal" >&2
  exit 1
fi
