#!/usr/bin/env bash
# lintian finds neither an error nor a warning in the package; its notes are shown:
#   package_lintian_test.sh FOLDER
set -uo pipefail
source "$(dirname "$0")/package_common.sh"
deb=$(deb_path "$1") || exit $?
command -v lintian >/dev/null || skip "lintian is not installed (scripts/install-deps.sh)"
report=$(lintian --info --display-info "$deb" 2>&1 | grep -v 'running with root privileges')
echo "$report"
if grep -qE '^[EW]: ' <<<"$report"; then
  echo "FAIL: lintian reports errors or warnings"
  exit 1
fi
echo "ok: no lintian errors or warnings"
