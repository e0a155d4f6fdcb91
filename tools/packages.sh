# shellcheck shell=bash
# Sourced by the project's scripts: ensure_packages PACKAGE... installs the
# Debian packages among those named that are not installed yet. That needs
# root; without it the missing ones are named and the script ends with
# status 2.

package_installed() {
  [[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" == ii* ]]
}

ensure_packages() {
  local package missing=()
  for package in "$@"; do
    package_installed "$package" || missing+=("$package")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  if [[ "$(id -u)" -ne 0 ]]; then
    echo "missing packages: ${missing[*]}; install them as root" >&2
    exit 2
  fi
  echo "== installing ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" \
    </dev/null >/dev/null
}
