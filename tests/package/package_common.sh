# Sourced by the package tests: finds the package package_build.sh made, or skips.
skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}

# deb_path DIR: the one quillmarsh_*.deb in DIR, or a skip when none could be made.
deb_path() {
  command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed (scripts/install-deps.sh)"
  [ -f "$1/skipped" ] && skip "$(cat "$1/skipped")"
  local debs=("$1"/quillmarsh_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || {
    echo "FAIL: expected one package in $1, found: ${debs[*]}"
    exit 1
  }
  echo "${debs[0]}"
}
