#!/bin/sh
# Writes the releases of CHANGELOG.md as a Debian changelog on standard
# output:
#
#   sh packaging/debian-changelog.sh CHANGELOG.md PACKAGE VERSION MAINTAINER
#
# A release is a heading "## VERSION - YYYY-MM-DD"; its lines that begin
# with "- " are its items, continued by the indented lines after them, and
# a "### " heading above items becomes an item that holds them. Other
# headings, paragraphs and text before the first release are left out. The
# newest release must be VERSION, so that a package never gets a changelog
# that lacks its own version; the entry's date is the release's, at
# midnight UTC. Needs GNU date.
set -eu

[ $# -eq 4 ] || { echo "usage: $0 CHANGELOG.md PACKAGE VERSION MAINTAINER" >&2; exit 64; }
changelog=$1 package=$2 version=$3 maintainer=$4

newest=$(sed -n 's/^## \([0-9][^ ]*\) - [0-9-]*$/\1/p' "$changelog" | head -n 1)
if [ "$newest" != "$version" ]; then
  echo "$0: the newest release in $changelog is '$newest', not $version" >&2
  exit 1
fi

# The releases' dates in Debian's form, one per line, in file order.
dates=$(sed -n 's/^## [0-9][^ ]* - \([0-9-]*\)$/\1/p' "$changelog" |
  while read -r day; do
    LC_ALL=C date -u -d "$day" '+%a, %d %b %Y %H:%M:%S +0000' ||
      { echo "$0: bad date '$day' in $changelog" >&2; exit 1; }
  done)

printf '%s\n' "$dates" | awk -v package="$package" -v maintainer="$maintainer" '
  # The dates come first on standard input, then the file.
  FNR == NR { date[++dates] = $0; next }
  function finish() {
    if (open) printf "\n -- %s  %s\n", maintainer, date[release]
    open = 0
  }
  # An item or paragraph line: its first line with a bullet, the rest
  # indented below it; under a "### " heading one level deeper.
  function put(text, first) {
    if (section) printf (first ? "    - %s\n" : "      %s\n"), text
    else printf (first ? "  * %s\n" : "    %s\n"), text
  }
  /^## [0-9][^ ]* - [0-9-]*$/ {
    finish()
    if (release) print ""
    release++
    open = 1; section = 0; fresh = 1
    printf "%s (%s) unstable; urgency=medium\n\n", package, $2
    next
  }
  /^#/ && !/^### / { finish(); next }
  !open { next }
  /^### / { section = 0; put(substr($0, 5) ":", 1); section = 1; fresh = 1; next }
  /^[ \t]*$/ { fresh = 1; next }
  /^- / { put(substr($0, 3), 1); fresh = 0; next }
  /^  [^ ]/ && !fresh { put(substr($0, 3), 0); next }
  { sub(/^[ \t]+/, ""); put($0, fresh); fresh = 0 }
  END { finish() }
' - "$changelog"
