#!/usr/bin/env bash
# The desktop entry and the AppStream metadata pass Debian's validators and name the
# same id, icon and version:
#   metadata_test.sh DESKTOP METAINFO APP_ID VERSION
set -uo pipefail
desktop=$1 metainfo=$2 id=$3 version=$4
for tool in desktop-file-validate appstreamcli; do
  if ! command -v $tool >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/install-deps.sh)"
    exit 77
  fi
done
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate"

[ "$(basename "$desktop")" = "$id.desktop" ] || fail "desktop file named $(basename "$desktop")"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry's icon is not $id"
grep -q "<id>$id</id>" "$metainfo" || fail "the metadata's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metadata does not launch $id.desktop"
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
[ "$newest" = "$version" ] || fail "newest release $newest, the program is $version"
[ $failures -eq 0 ] && echo "ok: $id is valid and consistent"
exit $((failures > 0))
