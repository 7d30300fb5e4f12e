#!/usr/bin/env bash
# Unpacks the package into a throw-away root and runs the installed command line from
# there: its version, and a 2-s clip converted into a movie and a thumbnail.
#   package_install_test.sh FOLDER VERSION
set -uo pipefail
source "$(dirname "$0")/package_common.sh"
deb=$(deb_path "$1") || exit $?
version=$2
command -v ffmpeg >/dev/null || skip "ffmpeg is not installed (scripts/install-deps.sh)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg -x "$deb" "$root" || exit 1
cli=$root/usr/bin/quillmarsh-cli

# The libraries are the system's: nothing is left for LD_LIBRARY_PATH to find.
for program in "$cli" "$root/usr/bin/quillmarsh"; do
  if ldd "$program" | grep 'not found'; then
    echo "FAIL: $program misses libraries"
    exit 1
  fi
done

shown=$(env -u LD_LIBRARY_PATH "$cli" --version)
if [ "$shown" != "quillmarsh-cli $version" ]; then
  echo "FAIL: --version shows '$shown', the package is $version"
  exit 1
fi

ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440 \
  -t 2 -c:v libx264 -preset ultrafast -c:a aac "$work/clip.mkv" || exit 1
if ! env -u LD_LIBRARY_PATH QUILLMARSH_SETTINGS="$work/settings.ini" "$cli" --format h264 \
  --output-folder "$work/out" "$work/clip.mkv" </dev/null >"$work/log" 2>&1; then
  cat "$work/log"
  echo "FAIL: the installed quillmarsh-cli did not convert the clip"
  exit 1
fi
movie=$(ls "$work"/out/100ANV01/*.MP4 "$work"/out/100ANV01/*.mp4 2>/dev/null | head -1)
thumbnail=${movie%.*}.THM
if [ -z "$movie" ] || [ ! -s "$thumbnail" ]; then
  cat "$work/log"
  ls -R "$work/out"
  echo "FAIL: no movie with its thumbnail"
  exit 1
fi
seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie")
if ! awk -v s="$seconds" 'BEGIN { exit !(s > 1.8 && s < 2.3) }'; then
  echo "FAIL: the movie lasts ${seconds}s, the clip 2s"
  exit 1
fi
# The installed program keeps its settings with the user, never beside itself, also when
# it runs as root and may write its own folder.
home=$work/home
mkdir -p "$home"
if ! env -u LD_LIBRARY_PATH -u QUILLMARSH_SETTINGS HOME="$home" XDG_CONFIG_HOME="$home/config" \
  "$cli" --size 480x272 --save </dev/null >"$work/log" 2>&1; then
  cat "$work/log"
  echo "FAIL: --save did not save"
  exit 1
fi
if [ ! -f "$home/config/quillmarsh/settings.ini" ] || ls "$root/usr/bin" | grep -qv '^quillmarsh'; then
  ls -la "$root/usr/bin" "$home/config/quillmarsh" 2>&1
  echo "FAIL: the settings did not go to \$XDG_CONFIG_HOME/quillmarsh/settings.ini"
  exit 1
fi
echo "ok: installed quillmarsh-cli $version converted a 2-s clip into $(basename "$movie") (${seconds}s)"
