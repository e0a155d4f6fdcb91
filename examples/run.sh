#!/usr/bin/env bash
# Converts the bundled example map to the game's files with evkout and back
# with evkin, in a scratch folder, and shows what was written.
# Usage: bash examples/run.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/evk-example-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cp "$here/MAP01.ekm" "$here/mapset.txt" "$scratch/"
cd "$scratch"
cp MAP01.ekm original.ekm

echo "\$ evkout MAP01.ekm 1"
"$build/exporter/evkout" MAP01.ekm 1
echo "(status $?)"
echo "\$ evkin 1"
"$build/importer/evkin" 1
echo
echo "(status $?)"
echo
ls -l
echo
echo "Map01.set, first bytes:"
od -A d -t x1 Map01.set | head -n 8
echo
echo "MAP01.ekm, first lines:"
head -n 12 MAP01.ekm | cut -c 1-72
echo
if cmp -s MAP01.ekm original.ekm; then
  echo "MAP01.ekm written back by evkin is byte for byte the example map."
else
  echo "MAP01.ekm differs from the example map." >&2
  exit 1
fi
