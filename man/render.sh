#!/bin/sh
# Renders the manual pages beside this script (evkin.1, evkout.1, evkmap.1)
# as plain ASCII text with CR LF line ends, 78 columns wide: the form in which
# the Windows packages carry them.
#
#   sh man/render.sh           renew man/evkin.txt, man/evkout.txt and
#                              man/evkmap.txt
#   sh man/render.sh DIR       write the renderings into DIR instead
#   sh man/render.sh --check   fail if a page gives a groff warning, does not
#                              name the project's version, or its rendering
#                              in man/ is not up to date
#
# Needs groff (Debian: groff-base). Any groff warning makes it fail.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
pages="evkin evkout evkmap"

check=0
out=$here
case "${1-}" in
  --check) check=1 ;;
  '') ;;
  *) out=$1 ;;
esac

if ! command -v groff >/dev/null 2>&1; then
  echo "render.sh: groff not found (Debian package groff-base)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT HUP INT TERM

# The pages name the release that they describe.
version=$(sed -n 's/^project(evk_pg_converters VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")

status=0
for page in $pages; do
  if [ "$check" -eq 1 ] && ! grep -q "^\.TH .* \"evk-pg-converters $version\" " "$here/$page.1"; then
    echo "render.sh: the .TH line of $page.1 does not name version $version" >&2
    status=1
  fi
  # -Tascii with grotty's -c -b -o -u: plain characters, no escape
  # sequences, no overstriking.
  LC_ALL=C groff -man -ww -Tascii -P-cbou -rLL=78n "$here/$page.1" \
    >"$work/$page.lf" 2>"$work/$page.err"
  if [ -s "$work/$page.err" ]; then
    echo "render.sh: groff warns about $page.1:" >&2
    cat "$work/$page.err" >&2
    status=1
    continue
  fi
  # No trailing blanks, no runs of empty lines, CR LF line ends.
  awk '{ sub(/[ \t]+$/, "") }
       $0 == "" && blank { next }
       { blank = ($0 == ""); printf "%s\r\n", $0 }' "$work/$page.lf" >"$work/$page.txt"
  if [ "$check" -eq 1 ]; then
    if ! cmp -s "$work/$page.txt" "$here/$page.txt"; then
      echo "render.sh: man/$page.txt is out of date; run sh man/render.sh" >&2
      status=1
    fi
  else
    mkdir -p "$out"
    cp "$work/$page.txt" "$out/$page.txt"
  fi
done
exit "$status"
