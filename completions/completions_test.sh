#!/usr/bin/env bash
# Checks the bash completions of evkin, evkout and evkmap in plain bash: each
# completion function is called as bash calls it (COMP_WORDS, COMP_CWORD) in a
# temporary folder of map files, and evkmap's options and subcommands are held
# against those that the built evkmap's --help lists. Where the
# bash-completion package is installed, its loader is also asked to find
# each program's file by the program's name.
#
#   bash completions/completions_test.sh BUILT_EVKMAP
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
evkmap=${1:?usage: completions_test.sh BUILT_EVKMAP}
[[ $evkmap == /* ]] || evkmap=$PWD/$evkmap
failures=0

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch MAP07.ekm second.EKM Third.Ekm 'with space.ekm' notes.txt map07.txt \
  Map12.SET map03.set Map5.set Mapxy.set picture.svg page.HTML small.png
mkdir folder folder.ekm.d

# shellcheck source=SCRIPTDIR/evkin
. "$here/evkin"

# completions WORD... prints, one line sorted, what the program's completion
# offers for the last WORD, with the words before it already typed.
completions() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  local function
  function=$(complete -p "$1" 2>/dev/null | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
  if [[ -z $function ]]; then
    echo "(no completion for $1)"
    return
  fi
  "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  if [[ ${#COMPREPLY[@]} -gt 0 ]]; then
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -s -d ' ' -
  else
    echo
  fi
}

# expect WANTED WORD...: the completion of WORD... offers exactly WANTED.
expect() {
  local wanted=$1 got
  shift
  got=$(completions "$@")
  if [[ $got != "$wanted" ]]; then
    printf 'FAIL: %s<TAB>\n  wanted: %s\n  got:    %s\n' "$*" "$wanted" "$got" >&2
    failures=$((failures + 1))
  fi
}

maps_here='MAP07.ekm Map12.SET Map5.set Mapxy.set Third.Ekm folder folder.ekm.d map03.set second.EKM with space.ekm'
ekm_here='MAP07.ekm Third.Ekm folder folder.ekm.d second.EKM with space.ekm'
pictures_here='folder folder.ekm.d page.HTML picture.svg small.png'

# evkin: the numbers of the map set files here (Map5.set is no Mapnn.set),
# two digits after a 0; any map number when none of them fits.
expect '12 3' evkin ''
expect '12' evkin 1
expect '03' evkin 0
expect '5 50 51 52 53 54 55 56 57 58 59' evkin 5
expect '' evkin 12 ''

# evkout: EVK map files in any case and folders, then the file's number.
expect "$ekm_here" evkout ''
expect 'second.EKM' evkout s
expect 'with space.ekm' evkout 'with\ s'
expect 'with space.ekm' evkout '"with s'
expect '7' evkout MAP07.ekm ''
expect '7' evkout folder/MAP07.ekm ''
expect '1 10 11 12 13 14 15 16 17 18 19' evkout second.EKM 1
expect '8 80 81 82 83 84 85 86 87 88 89' evkout MAP07.ekm 8
expect '07' evkout MAP07.ekm 0
expect "$(printf '%s ' {0..99} | sed 's/ $//' | tr ' ' '\n' | LC_ALL=C sort | paste -s -d ' ' -)" \
  evkout second.EKM ''
expect '' evkout MAP07.ekm 7 ''

# evkmap: subcommands, their options, maps where a map goes, pictures after -o.
expect 'check diff edit fix lsp render' evkmap ''
expect 'check' evkmap ch
expect '--all' evkmap check --a
expect "$maps_here" evkmap check ''
expect "$maps_here" evkmap check MAP07.ekm ''
expect 'map03.set' evkmap check --all m
expect 'folder folder.ekm.d' evkmap check fo
# shellcheck disable=SC2088 # the words as typed
HOME=$scratch expect '~/folder ~/folder.ekm.d' evkmap check '~/f'
expect "$maps_here" evkmap render ''
expect "$pictures_here" evkmap render MAP07.ekm -o ''
expect "$pictures_here" evkmap render MAP07.ekm --output ''
expect "$pictures_here" evkmap render MAP07.ekm --output '='
expect 'picture.svg' evkmap render MAP07.ekm --output '=' pi
expect '1 2 3 4 5 6 7 8' evkmap render --scale ''
expect '3' evkmap render --scale '=' 3
expect "$maps_here" evkmap render --scale 2 -o out.svg ''
expect '--help --output --scale -h -o' evkmap render MAP07.ekm ''
expect "$maps_here" evkmap diff MAP07.ekm ''
expect '--color --format --help --no-terrain --output -h -o' evkmap diff MAP07.ekm Map12.SET ''
expect 'gcc json sarif' evkmap check --format ''
expect 'json' evkmap check --format '=' j
expect 'gcc json' evkmap diff --format ''
expect 'always auto' evkmap check --color a
expect 'never' evkmap diff --color '=' n
expect "$maps_here" evkmap check --color never ''
expect '--quiet' evkmap check --q
expect "$maps_here" evkmap check --format json ''
expect "$maps_here" evkmap diff --no-terrain -o changes.html MAP07.ekm ''
expect "$maps_here" evkmap diff -- --no-terrain ''
expect 'check diff edit fix lsp render' evkmap --output ''

# The options and subcommands are those that evkmap --help lists.
help_options() {
  "$evkmap" "$@" --help |
    sed -n '/^Options:/,/^$/s/^ *\(-[^ ]*\).*/\1/p' | tr ',' '\n' | LC_ALL=C sort | paste -s -d ' ' -
}
expect "$(help_options)" evkmap -
expect "$(help_options check)" evkmap check -
expect "$(help_options render)" evkmap render -
expect "$(help_options diff)" evkmap diff -
expect "$(help_options fix)" evkmap fix -
expect "$(help_options edit)" evkmap edit -
expect "$(help_options lsp)" evkmap lsp -
expect '' evkmap lsp ''
subcommands=$("$evkmap" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p' |
  LC_ALL=C sort | paste -s -d ' ' -)
[[ -n $subcommands ]] || { echo 'FAIL: evkmap --help lists no subcommands' >&2; failures=$((failures + 1)); }
expect "$subcommands" evkmap ''
for subcommand in $subcommands; do
  if [[ -z $(help_options "$subcommand") ]]; then
    echo "FAIL: evkmap $subcommand --help lists no options" >&2
    failures=$((failures + 1))
  fi
done

# The loader of the bash-completion package finds each program's file by its
# name, wherever the files were installed.
loader=/usr/share/bash-completion/bash_completion
if [[ -r $loader ]]; then
  mkdir -p installed/share/bash-completion/completions
  cp "$here/evkin" "$here/evkout" "$here/evkmap" installed/share/bash-completion/completions/
  for program in evkin evkout evkmap; do
    # shellcheck disable=SC2016
    found=$(XDG_DATA_DIRS=$scratch/installed/share bash --norc --noprofile -c \
      '. "$1"; __load_completion "$2"; complete -p "$2"' _ "$loader" "$program" 2>&1)
    if [[ $found != "complete -F _$program $program" ]]; then
      echo "FAIL: bash-completion's loader did not find $program's completion: $found" >&2
      failures=$((failures + 1))
    fi
  done
else
  echo "bash-completion is not installed: its loader not tried"
fi

if [[ $failures -ne 0 ]]; then
  echo "$failures completion checks failed" >&2
  exit 1
fi
echo "all completion checks passed"
