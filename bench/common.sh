# What the whole-run scripts share; sourced, with source_dir set.

# Sets `work` to a new temporary folder named after $1, removed at the end
# unless EVK_KEEP_TEMP=1.
make_work_folder() {
  work="$(mktemp -d -t "$1.XXXXXX")"
  if [[ "${EVK_KEEP_TEMP:-0}" == 1 ]]; then
    echo "keeping $work"
  else
    trap 'rm -rf "$work"' EXIT
  fi
}

# Sets `build_dir`: the folder $1 when it is given, else a Release tree
# configured and built in $work with the targets that follow.
find_release_build() {
  local given="$1"
  shift
  if [[ -n "$given" ]]; then
    build_dir="$(cd "$given" && pwd)"
    return
  fi
  build_dir="$work/build"
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DEVK_BUILD_TESTS=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
  cmake --build "$build_dir" --target "$@" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; exit 1; }
}
