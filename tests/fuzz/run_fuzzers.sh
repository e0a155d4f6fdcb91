#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each of them, side by side,
# for a bounded time.
#
#   tests/fuzz/run_fuzzers.sh [SECONDS]
#
# SECONDS is each target's fuzzing time (default 25). The build goes to
# build-fuzz in the source tree (EVK_FUZZ_BUILD_DIR chooses another); there
# each target keeps the inputs it has found in fuzz-corpus/<target>, so a
# later run starts from them, and its log in fuzz-logs/<target>.log. The
# seeds in tests/fuzz/corpus/<target> are read, never written. Inputs saved
# in tests/fuzz/regressions/<target> are run first.
#
# The exit status is 0 when no target found anything, 1 when one found a
# crash, a sanitizer report, a broken property, a leak or an input that runs
# longer than 10 seconds (the input is kept in fuzz-findings/<target>), and
# 2 when the tools are missing. Missing Debian packages (clang-14,
# libclang-rt-14-dev with libFuzzer's runtime, cmake, ninja-build) are
# installed, which needs root; EVK_FUZZ_CXX names another clang++ and skips
# that step.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${EVK_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-25}"
if [[ ! "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi
# The targets, from the one list of them.
mapfile -t targets < <(sed -n 's/^\([^# ][^ ]*\) .*/\1/p' "$here/targets.txt")

say() { printf '== [%ss] %s\n' "$SECONDS" "$*"; }

# ---------------------------------------------------------------- tools

# shellcheck source=../../tools/packages.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/packages.sh"

cxx="${EVK_FUZZ_CXX:-}"
if [[ -z "$cxx" ]]; then
  cxx=clang++-14
  ensure_packages clang-14 libclang-rt-14-dev cmake ninja-build
fi

# libFuzzer's runtime is a separate package from the compiler: make sure a
# fuzzer links before configuring anything.
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  >"$probe/probe.cc"
if ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe/probe.cc" -o "$probe/probe" \
  >"$probe/log" 2>&1; then
  cat "$probe/log" >&2
  echo "$cxx cannot link a fuzzer: libFuzzer's runtime (libclang-rt-14-dev) is missing" >&2
  exit 2
fi

# ---------------------------------------------------------------- build

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
say "building into $build"
# A fresh configuration each time: CMake drops the other settings of a cache
# that was made with another compiler.
rm -f "$build/CMakeCache.txt"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEVK_BUILD_TESTS=OFF -DEVK_BUILD_FUZZERS=ON \
  -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" --target fuzzers

# ---------------------------------------------------------------- runs

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Options of each target beyond the common ones, into `extra`.
extra_options() {
  case "$1" in
    # Room for a map set file longer than the part evkin reads.
    map_set_fuzzer) extra=(-max_len=29200) ;;
    *) extra=("-dict=$here/text.dict") ;;
  esac
}

# The report of a finding: from its first line on, and the saved input.
show_finding() {
  local first
  first="$(grep -n -m1 -E 'ERROR|property broken|runtime error|deadly signal|timeout' "$1" |
    cut -d: -f1 || true)"
  if [[ -n "$first" ]]; then
    sed -n "${first},$((first + 30))p" "$1"
    grep -E 'Test unit written|Running: ' "$1" | tail -n 2 || true
  else
    tail -n 40 "$1"
  fi
}

mkdir -p "$build/fuzz-logs"
failed=()
for target in "${targets[@]}"; do
  regressions="$here/regressions/$target"
  if [[ -d "$regressions" ]] && [[ -n "$(ls -A "$regressions")" ]]; then
    say "$target: running the saved regressions"
    log="$build/fuzz-logs/$target.regressions.log"
    if ! "$build/tests/fuzz/$target" "$regressions"/* >"$log" 2>&1; then
      echo "---- $target fails on a saved regression, from $log:"
      show_finding "$log"
      failed+=("$target (regression)")
    fi
  fi
done

say "fuzzing ${targets[*]} for ${seconds}s each, side by side"
pids=()
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  findings="$build/fuzz-findings/$target"
  mkdir -p "$corpus" "$findings"
  extra_options "$target"
  "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${extra[@]}" \
    "$corpus" "$here/corpus/$target" >"$build/fuzz-logs/$target.log" 2>&1 &
  pids+=("$!")
done

for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  log="$build/fuzz-logs/$target.log"
  status=0
  wait "${pids[$i]}" || status=$?
  if [[ $status -eq 0 ]]; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    say "$target: nothing found in ${runs:-?} runs"
  else
    echo "---- $target (exit status $status), from $log:"
    show_finding "$log"
    echo "---- the input is kept in $build/fuzz-findings/$target/"
    failed+=("$target")
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  say "FAILED: ${failed[*]}"
  exit 1
fi
say "all ${#targets[@]} targets ran clean"
