#!/usr/bin/env bash
# The package's control fields and file list:
#   package_contents_test.sh FOLDER VERSION APP_ID
set -uo pipefail
source "$(dirname "$0")/package_common.sh"
deb=$(deb_path "$1") || exit $?
version=$2 id=$3
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "quillmarsh_${version}_${arch}.deb" ] || fail "file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillmarsh ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), project says $version"
[ "$(field Section)" = video ] || fail "Section: $(field Section)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
# No web page exists yet: a homepage only when one is configured.
homepage=$(field Homepage)
[ -z "$homepage" ] || [[ "$homepage" == https://* ]] || fail "Homepage: $homepage"
[[ "$(field Description)" == *PSP* ]] || fail "Description does not mention the PSP"
# dpkg-shlibdeps names the real packages of the libraries the programs link. (XviD is
# not among them: its colour converters come from the static archive, see src/source.)
depends=$(field Depends)
for lib in libavformat59 libavcodec59 libswscale6 libx264-164 libfaac0 \
  libjpeg62-turbo libqt6widgets6 libc6; do
  [[ ",$depends" == *[,\ ]$lib\ \(* || ",$depends," == *[,\ ]$lib,* ]] || fail "Depends lacks $lib: $depends"
done

files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
expected=(
  /usr/bin/quillmarsh
  /usr/bin/quillmarsh-cli
  /usr/share/quillmarsh/help.html
  /usr/share/applications/$id.desktop
  /usr/share/metainfo/$id.metainfo.xml
  /usr/share/man/man1/quillmarsh.1.gz
  /usr/share/man/man1/quillmarsh-cli.1.gz
  /usr/share/bash-completion/completions/quillmarsh-cli
  /usr/share/zsh/vendor-completions/_quillmarsh-cli
  /usr/share/doc/quillmarsh/copyright
  /usr/share/doc/quillmarsh/changelog.gz
)
for side in 16 22 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${side}x${side}/apps/$id.png")
done
for f in "${expected[@]}"; do
  grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
done
# Nothing outside /usr, nothing under /usr/local.
grep -vE '^/usr(/|$)' <<<"$files" | grep -vxE '/' && fail "files outside /usr"
grep -q '^/usr/local' <<<"$files" && fail "files under /usr/local"

# Each icon is a PNG of the size its folder names.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for side in 16 22 24 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${side}x${side}/apps/$id.png"
  [ -f "$png" ] || continue
  size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$png")
  [ "$size" = "${side}x${side}" ] || fail "icon ${side}x${side} is $size"
done

# The licence is stated where Debian and the software centre look for it.
grep -qx 'License: GPL-2+' "$root/usr/share/doc/quillmarsh/copyright" ||
  fail "the copyright file states no GPL-2+ licence"
grep -q '<project_license>GPL-2.0-or-later</project_license>' \
  "$root/usr/share/metainfo/$id.metainfo.xml" || fail "the metadata names no licence"
# No address that does not exist: nothing in the package points at example.org.
if grep -rlaI 'example\.org' "$root" || dpkg-deb -f "$deb" | grep -q 'example\.org'; then
  fail "the package names example.org"
fi

[ $failures -eq 0 ] && echo "ok: $(basename "$deb"), $(wc -l <<<"$files") entries"
exit $((failures > 0))
