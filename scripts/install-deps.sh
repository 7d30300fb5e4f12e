#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need.
# Idempotent and non-interactive: when every package is present it does nothing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
  libavfilter-dev fonts-dejavu-core
  libx264-dev libxvidcore-dev libfaac-dev libjpeg62-turbo-dev
  qt6-base-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg time dbus-daemon
  clang-format clang-tidy
  dpkg-dev lintian appstream desktop-file-utils man-db zsh
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# libfaac-dev lives in Debian's non-free component. Add "contrib non-free" to the
# components of the sources already configured; never add a new repository address.
enable_nonfree() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -qE '^URIs:.*debian' "$f" || continue
    # deb822: add each missing component to every Components line.
    $SUDO sed -i -E \
      -e '/^Components:/{/[[:space:]]contrib([[:space:]]|$)/!s/[[:space:]]*$/ contrib/}' \
      -e '/^Components:/{/[[:space:]]non-free([[:space:]]|$)/!s/[[:space:]]*$/ non-free/}' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    # One-line form: "deb URI SUITE main ..." lines of Debian's archive.
    $SUDO sed -i -E \
      -e '/^[[:space:]]*deb(-src)?[[:space:]].*debian/{/[[:space:]]contrib([[:space:]]|$)/!s/[[:space:]]*$/ contrib/}' \
      -e '/^[[:space:]]*deb(-src)?[[:space:]].*debian/{/[[:space:]]non-free([[:space:]]|$)/!s/[[:space:]]*$/ non-free/}' "$f"
  done
}

enable_nonfree
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
