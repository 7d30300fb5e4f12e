#!/usr/bin/env bash
# Makes the Debian package from the built tree into a folder of its own:
#   package_build.sh CPACK CPackConfig.cmake FOLDER SANITIZE
set -euo pipefail
cpack=$1 config=$2 out=$3 sanitize=$4
rm -rf "$out"
mkdir -p "$out"
if ! command -v dpkg-deb >/dev/null; then
  echo "dpkg-deb is not installed: the package tests skip"
  exit 0
fi
case "$sanitize" in
  ON | on | 1 | TRUE | true)
    echo "a sanitizer build is not packaged (make package uses the Release build)" >"$out/skipped"
    cat "$out/skipped"
    exit 0
    ;;
esac
if ! "$cpack" --config "$config" -G DEB -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi
ls -l "$out"/*.deb
