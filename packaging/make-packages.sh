#!/usr/bin/env bash
# Builds the binary packages of the programs from this checkout into out/:
#
#   evk-pg-converters-VERSION-Linux-x86_64.tar.gz   native Release build
#   evk-pg-converters_VERSION_amd64.deb             the same, for dpkg/apt
#   evk-pg-converters-VERSION-win64.zip             mingw-w64 cross build
#
#   bash packaging/make-packages.sh
#
# Needs cmake, ninja, g++, groff, dpkg-dev (for the .deb), the mingw-w64
# C++ cross compiler and Emscripten with Python for the workbench page
# (Debian: cmake ninja-build g++ groff-base dpkg-dev g++-mingw-w64-x86-64-win32
# emscripten python3).
# Each run starts from empty build trees (build-pkg-linux/, build-pkg-deb/
# and build-pkg-win64/ in the checkout), and checks that each package holds
# what it should: the three programs, the manual pages, README.md, the
# licences (copyright, and LICENSE but in the .deb, whose copyright holds
# its text), the changelog (CHANGELOG.md; in the .deb changelog.gz in
# Debian's format), the examples, the workbench page (share/evk/workbench.html)
# and, on Linux, the bash completions.
#
# Timestamps in the .deb are SOURCE_DATE_EPOCH, by default the time of the
# checkout's last commit, so that the same commit gives the same .deb byte
# for byte, wherever it is built.
#
# Environment, all optional:
#   EVK_OUT_DIR          where the packages go (default: out/ in the checkout)
#   EVK_BUILD_ROOT       where the build trees go (default: the checkout)
#   EVK_MINGW_TOOLCHAIN  toolchain file of the cross build
#                        (default: cmake/mingw-w64-x86_64.cmake)
#   EVK_PACKAGES         which packages to build: "tgz deb zip" (default) or
#                        any of them
#   SOURCE_DATE_EPOCH    the packages' timestamps, in seconds since 1970
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${EVK_OUT_DIR:-$root/out}
build_root=${EVK_BUILD_ROOT:-$root}
toolchain=${EVK_MINGW_TOOLCHAIN:-$root/cmake/mingw-w64-x86_64.cmake}
packages=${EVK_PACKAGES:-tgz deb zip}
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

say() { printf '== %s\n' "$*"; }
fail() { printf 'make-packages.sh: %s\n' "$*" >&2; exit 1; }

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
    fail "not a git checkout: set SOURCE_DATE_EPOCH"
fi
export SOURCE_DATE_EPOCH

doc=share/doc/evk-pg-converters
completions="share/bash-completion/completions/evkin share/bash-completion/completions/evkout
  share/bash-completion/completions/evkmap"

# check_archive ARCHIVE NAME...: the names that ARCHIVE holds below its top
# folder (for a .deb: /usr); a name that begins with ! must be missing.
check_archive() {
  local archive=$1 listing name
  shift
  if [[ $archive == *.deb ]]; then
    listing=$(dpkg-deb --fsys-tarfile "$archive" | tar -t | sed 's|^\./usr/|usr/|')
  else
    listing=$(cd "$(dirname "$archive")" && cmake -E tar tf "$(basename "$archive")")
  fi
  for name in "$@"; do
    if [[ $name == !* ]]; then
      if grep -Eq "^[^/]+/${name#!}/?\$" <<<"$listing"; then fail "$archive holds ${name#!}"; fi
    else
      grep -Eq "^[^/]+/$name/?\$" <<<"$listing" || fail "$archive lacks $name"
    fi
  done
}

# build_package KIND BUILD_DIR CPACK_GENERATOR ARCHIVE_SUFFIX NAME... -- CMAKE_ARGS...
# with the NAMEs of check_archive.
build_package() {
  local kind=$1 dir=$2 cpack_generator=$3 suffix=$4
  shift 4
  local contents=()
  while [[ $1 != -- ]]; do contents+=("$1"); shift; done
  shift
  say "$kind: configure in $dir"
  rm -rf "$dir"
  cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DEVK_BUILD_TESTS=OFF "$@"
  say "$kind: build"
  cmake --build "$dir" --parallel "$jobs"
  say "$kind: pack ($cpack_generator)"
  (cd "$dir" && cpack -G "$cpack_generator")
  local archive
  archive=$(find "$dir" -maxdepth 1 -name "evk-pg-converters[-_]*$suffix" | head -n 1)
  [[ -n $archive ]] || fail "cpack made no package in $dir"
  check_archive "$archive" "${contents[@]}"
  mkdir -p "$out"
  cp "$archive" "$out/"
  say "$kind: $out/$(basename "$archive")"
}

# shellcheck disable=SC2086 # $completions: one name a word
for package in $packages; do
  case $package in
    tgz)
      build_package linux "$build_root/build-pkg-linux" TGZ .tar.gz \
        bin/evkin bin/evkout bin/evkmap \
        share/man/man1/evkin.1 share/man/man1/evkout.1 share/man/man1/evkmap.1 $completions \
        $doc/README.md $doc/LICENSE $doc/copyright $doc/CHANGELOG.md $doc/examples \
        share/evk/workbench.html --
      ;;
    deb)
      build_package debian "$build_root/build-pkg-deb" DEB .deb \
        bin/evkin bin/evkout bin/evkmap \
        share/man/man1/evkin.1.gz share/man/man1/evkout.1.gz share/man/man1/evkmap.1.gz \
        $completions $doc/README.md $doc/copyright $doc/changelog.gz $doc/examples \
        share/lintian/overrides/evk-pg-converters share/evk/workbench.html \
        '!share/man/man1/evkin.1' "!$doc/LICENSE" "!$doc/CHANGELOG.md" --
      ;;
    zip)
      [[ -f $toolchain ]] || fail "no toolchain file $toolchain (set EVK_MINGW_TOOLCHAIN)"
      build_package windows "$build_root/build-pkg-win64" ZIP .zip \
        bin/evkin.exe bin/evkout.exe bin/evkmap.exe \
        $doc/evkin.txt $doc/evkout.txt $doc/evkmap.txt \
        $doc/README.md $doc/LICENSE $doc/copyright $doc/CHANGELOG.md $doc/examples \
        share/evk/workbench.html -- -DCMAKE_TOOLCHAIN_FILE="$toolchain"
      ;;
    *) fail "unknown package kind '$package' (tgz, deb or zip)" ;;
  esac
done

say "packages in $out:"
(cd "$out" && ls -l evk-pg-converters[-_]*)
