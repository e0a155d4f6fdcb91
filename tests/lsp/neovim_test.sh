#!/usr/bin/env bash
# Neovim's built-in LSP client, headless, against evkmap lsp:
#   1. it opens a broken map and receives the diagnostics, which are the
#      findings of evkmap check --all;
#   2. it applies the Fix all certain action and writes the file, and the
#      server, told of the edits as changes, finds what check finds then;
#   3. the bytes written are those of evkmap fix.
#
#   tests/lsp/neovim_test.sh EVKMAP
#
# Skipped (status 77) without nvim (Debian's neovim). Neovim keeps its
# state in the scratch folder, not in the user's.
set -euo pipefail

evkmap="$(realpath "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if ! command -v nvim >/dev/null; then
  echo "nvim not found (Debian's neovim): skipped"
  exit 77
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/evk-neovim-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# A 3 x 2 map with CR LF line ends, as evkin writes them, and faults that
# fix mends: an empty data line in row 0 that shifts every later hex, and
# a control byte in row 1; and one that it leaves, a bmp the game lacks,
# whose line the repair moves.
hex=' 12   4   0   0   0   0   0   0'
{
  printf ';Hexes across (x)\r\n3\r\n;Hexes up/down (y)\r\n2\r\n'
  printf ';Row 0\r\n;x=0\r\n%s\r\n\r\n%s\r\n%s\r\n' "$hex" "$hex" "$hex"
  printf ';Row 1\r\n;x=0\r\n 13   4   0   0   0\001  0   0   0\r\n%s\r\n' "$hex"
  printf '300   4   0   0   0   0   0   0\r\n'
} >map.ekm
cp map.ekm by-fix.ekm
"$evkmap" fix by-fix.ekm >/dev/null
# Every finding, those that follow from a cause too: the diagnostics carry
# them all, each pointing at its cause.
"$evkmap" check --all --format=json map.ekm >findings.json || true
"$evkmap" check --all --format=json by-fix.ekm >fixed-findings.json || true
if cmp -s map.ekm by-fix.ekm || ! grep -q bmp-range fixed-findings.json; then
  echo "the map is not as this test needs it: something to mend, a bmp-range left" >&2
  exit 1
fi

export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state"
EVK_LSP_EVKMAP="$evkmap" EVK_LSP_MAP="$scratch/map.ekm" EVK_LSP_FINDINGS="$scratch/findings.json" \
  EVK_LSP_FIXED_FINDINGS="$scratch/fixed-findings.json" \
  timeout 60 nvim --headless --clean -n -i NONE -c "luafile $here/neovim_fix_all.lua" </dev/null

if ! cmp map.ekm by-fix.ekm; then
  echo "Neovim wrote other bytes than evkmap fix:" >&2
  diff <(od -c by-fix.ekm) <(od -c map.ekm) >&2 || true
  exit 1
fi
echo "Neovim's diagnostics were check's findings; Fix all certain wrote fix's bytes"
