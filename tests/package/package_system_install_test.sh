#!/usr/bin/env bash
# Installs the package on this machine with apt, runs the installed programs as root, removes
# the package again and checks that /usr is as it was. It changes the system, so it runs
# only when asked: QM_TEST_SYSTEM_INSTALL=1, as root, with the package not installed.
#   package_system_install_test.sh FOLDER
set -uo pipefail
source "$(dirname "$0")/package_common.sh"
deb=$(deb_path "$1") || exit $?
[ "${QM_TEST_SYSTEM_INSTALL:-}" = 1 ] || skip "changes the system: set QM_TEST_SYSTEM_INSTALL=1 to run it"
[ "$(id -u)" -eq 0 ] || skip "needs root"
command -v apt-get >/dev/null || skip "apt-get is not installed"
dpkg-query -W -f='${Status}' quillmarsh 2>/dev/null | grep -q 'install ok installed' &&
  skip "quillmarsh is installed already"
work=$(mktemp -d)
trap 'rm -rf "$work"; apt-get remove -y -q quillmarsh >/dev/null 2>&1' EXIT

find /usr -xdev | sort >"$work/before"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$(realpath "$deb")" >"$work/log" 2>&1 || {
  cat "$work/log"
  echo "FAIL: apt-get install"
  exit 1
}
# As root, with HOME and the configuration folder of root's own.
HOME=$work/root-home XDG_CONFIG_HOME= QUILLMARSH_SETTINGS= \
  /usr/bin/quillmarsh-cli --format h264 --save </dev/null >>"$work/log" 2>&1 || {
  cat "$work/log"
  echo "FAIL: the installed quillmarsh-cli could not save its settings"
  exit 1
}
[ -f "$work/root-home/.config/quillmarsh/settings.ini" ] || {
  echo "FAIL: the settings are not in ~/.config/quillmarsh/settings.ini"
  exit 1
}
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q quillmarsh >>"$work/log" 2>&1 || {
  cat "$work/log"
  echo "FAIL: apt-get remove"
  exit 1
}
find /usr -xdev | sort >"$work/after"
# Packages apt pulled in as dependencies stay; nothing of quillmarsh's may.
left=$(comm -13 "$work/before" "$work/after" | grep -i quillmarsh)
if [ -n "$left" ]; then
  echo "FAIL: left in /usr after apt remove:"
  echo "$left"
  exit 1
fi
echo "ok: installed, run as root and removed; nothing of quillmarsh is left in /usr"
