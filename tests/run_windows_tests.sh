#!/usr/bin/env bash
# Builds evkin.exe, evkout.exe and evkmap.exe for 64-bit Windows and runs the end-to-end
# tests against them under wine.
#
#   tests/run_windows_tests.sh [TEST_BINARY] [gtest options...]
#
# TEST_BINARY is a native evk_tests; without it one is built. The Windows
# build goes to build-mingw and the native one to build-win-tests (both in
# the source tree; EVK_MINGW_BUILD_DIR and EVK_NATIVE_BUILD_DIR choose
# others). Missing Debian packages are installed, which needs root. The wine
# prefix is a fresh temporary directory, removed at the end. The exit status
# is the test run's.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mingw_dir="${EVK_MINGW_BUILD_DIR:-$root/build-mingw}"
native_dir="${EVK_NATIVE_BUILD_DIR:-$root/build-win-tests}"

test_binary=""
if [[ $# -gt 0 && "$1" != -* ]]; then
  test_binary="$1"
  shift
fi

say() { printf '== [%ss] %s\n' "$SECONDS" "$*"; }

# ---------------------------------------------------------------- packages

# shellcheck source=../tools/packages.sh
source "$root/tools/packages.sh"

wanted=(g++-mingw-w64-x86-64-win32 wine wine64 nlohmann-json3-dev)
if [[ -z "$test_binary" ]]; then
  wanted+=(cmake ninja-build g++ libgtest-dev)
else
  # The Windows build needs CMake and Ninja all the same.
  wanted+=(cmake ninja-build)
fi
ensure_packages "${wanted[@]}"

# ---------------------------------------------------------------- builds

say "cross-building into $mingw_dir"
cmake -S "$root" -B "$mingw_dir" -G Ninja -DEVK_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$mingw_dir" --target evkin evkout evkmap
evkin_exe="$mingw_dir/importer/evkin.exe"
evkout_exe="$mingw_dir/exporter/evkout.exe"
evkmap_exe="$mingw_dir/evkmap/evkmap.exe"

# Linked statically: nothing but DLLs that come with Windows.
for exe in "$evkin_exe" "$evkout_exe" "$evkmap_exe"; do
  dlls="$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')"
  foreign="$(grep -v -i -E '^(kernel32|msvcrt|ucrtbase|advapi32|user32|api-ms-win-.*)\.dll$' \
    <<<"$dlls" || true)"
  if [[ -n "$foreign" ]]; then
    echo "$exe needs DLLs that Windows lacks: $foreign" >&2
    exit 1
  fi
done

if [[ -z "$test_binary" ]]; then
  say "building the native tests into $native_dir"
  cmake -S "$root" -B "$native_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$native_dir" --target evk_tests
  test_binary="$native_dir/tests/evk_tests"
fi

# ---------------------------------------------------------------- wine

WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/evk-wine-XXXXXX")"
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko installer prompts, no window.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY

# shellcheck disable=SC2317  # run by the trap
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

say "preparing a wine prefix"
# One server for the whole run, started here: a server that a test's child
# started would inherit the file size limit that some tests set, and die.
wineserver -p
wineboot -i </dev/null >/dev/null 2>&1

say "running the end-to-end tests under wine"
status=0
EVK_TEST_RUNNER=wine EVK_TEST_EVKIN="$evkin_exe" EVK_TEST_EVKOUT="$evkout_exe" \
  EVK_TEST_EVKMAP="$evkmap_exe" \
  "$test_binary" --gtest_filter="${GTEST_FILTER:-Evkin*:Evkout*:Evkmap.*:EvkmapDiff.*:EvkmapFolders.*:EvkmapEdit.TheProgram*:EvkmapConventions.*:EvkmapLsp.TheProgram*:RoundTrip*}" "$@" \
  </dev/null || status=$?
say "finished with status $status"
exit "$status"
