#!/usr/bin/env bash
# Converts the bundled example map to the game's files with evkout and back
# with evkin, in a scratch folder, and shows what was written.
# Usage: bash examples/run.sh [build-dir]
# Without a build folder the programs are taken from ../build beside this
# folder, from the bin folder of an installed copy (share/doc/*/examples), or
# from the PATH.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

find_program() {  # name, subfolder of a build tree
  local candidate
  for candidate in "${build_dir:-$here/../build}/$2/$1" "$here/../../../../bin/$1"; do
    if [ -x "$candidate" ]; then
      (cd "$(dirname "$candidate")" && echo "$(pwd)/$1")
      return
    fi
  done
  command -v "$1" || { echo "run.sh: cannot find $1; build it first" >&2; exit 1; }
}
build_dir=${1:-}
evkout=$(find_program evkout exporter)
evkin=$(find_program evkin importer)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/evk-example-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cp "$here/MAP01.ekm" "$here/mapset.txt" "$scratch/"
cd "$scratch"
cp MAP01.ekm original.ekm

echo "\$ evkout MAP01.ekm 1"
status=0
"$evkout" MAP01.ekm 1 || status=$?
echo "(status $status)"
echo "\$ evkin 1"
status=0
"$evkin" 1 || status=$?
echo
echo "(status $status)"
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
