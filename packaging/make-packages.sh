#!/usr/bin/env bash
# Builds the binary packages of the programs from this checkout into out/:
#
#   evk-pg-converters-VERSION-Linux-x86_64.tar.gz   native Release build
#   evk-pg-converters_VERSION_amd64.deb             the same, for dpkg/apt
#   evk-pg-converters-VERSION-win64.zip             mingw-w64 cross build
#
#   bash packaging/make-packages.sh
#
# Needs cmake, ninja, g++, groff, dpkg-dev (for the .deb) and the mingw-w64
# C++ cross compiler (Debian: cmake ninja-build g++ groff-base dpkg-dev
# g++-mingw-w64-x86-64-win32).
# Each run starts from empty build trees (build-pkg-linux/ and
# build-pkg-win64/ in the checkout), and checks that each package holds the
# three programs, the manual pages, README.md, LICENSE and the examples.
#
# Environment, all optional:
#   EVK_OUT_DIR          where the packages go (default: out/ in the checkout)
#   EVK_MINGW_TOOLCHAIN  toolchain file of the cross build
#                        (default: cmake/mingw-w64-x86_64.cmake)
#   EVK_PACKAGES         which packages to build: "tgz deb zip" (default) or
#                        any of them
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${EVK_OUT_DIR:-$root/out}
toolchain=${EVK_MINGW_TOOLCHAIN:-$root/cmake/mingw-w64-x86_64.cmake}
packages=${EVK_PACKAGES:-tgz deb zip}
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

say() { printf '== %s\n' "$*"; }
fail() { printf 'make-packages.sh: %s\n' "$*" >&2; exit 1; }

# Names that an archive must hold, below its top folder (for a .deb: /usr).
check_archive() {
  local archive=$1 exe=$2 listing
  shift 2
  if [[ $archive == *.deb ]]; then
    listing=$(dpkg-deb --fsys-tarfile "$archive" | tar -t | sed 's|^\./usr/|usr/|')
  else
    listing=$(cd "$(dirname "$archive")" && cmake -E tar tf "$(basename "$archive")")
  fi
  local want
  for want in "bin/evkin$exe" "bin/evkout$exe" "bin/evkmap$exe" "$@" \
      share/doc/evk_pg_converters/README.md share/doc/evk_pg_converters/LICENSE \
      share/doc/evk_pg_converters/examples; do
    grep -Eq "^[^/]+/$want/?\$" <<<"$listing" || fail "$archive lacks $want"
  done
}

# build_package KIND BUILD_DIR CPACK_GENERATOR ARCHIVE_SUFFIX EXE_SUFFIX MAN_FILES... -- CMAKE_ARGS...
build_package() {
  local kind=$1 dir=$2 cpack_generator=$3 suffix=$4 exe=$5
  shift 5
  local man=()
  while [[ $1 != -- ]]; do man+=("$1"); shift; done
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
  check_archive "$archive" "$exe" "${man[@]}"
  mkdir -p "$out"
  cp "$archive" "$out/"
  say "$kind: $out/$(basename "$archive")"
}

for package in $packages; do
  case $package in
    tgz)
      build_package linux "$root/build-pkg-linux" TGZ .tar.gz "" \
        share/man/man1/evkin.1 share/man/man1/evkout.1 share/man/man1/evkmap.1 --
      ;;
    deb)
      build_package debian "$root/build-pkg-deb" DEB .deb "" \
        share/man/man1/evkin.1 share/man/man1/evkout.1 share/man/man1/evkmap.1 --
      ;;
    zip)
      [[ -f $toolchain ]] || fail "no toolchain file $toolchain (set EVK_MINGW_TOOLCHAIN)"
      build_package windows "$root/build-pkg-win64" ZIP .zip .exe \
        share/doc/evk_pg_converters/evkin.txt share/doc/evk_pg_converters/evkout.txt \
        share/doc/evk_pg_converters/evkmap.txt -- \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain"
      ;;
    *) fail "unknown package kind '$package' (tgz, deb or zip)" ;;
  esac
done

say "packages in $out:"
(cd "$out" && ls -l evk-pg-converters[-_]*)
