#!/usr/bin/env bash
# The main job of `make run`: convert the files named in FILES, or, with none, a
# 10-second demo clip made here with the ffmpeg command line.
set -euo pipefail
build=${1:-build}
shift || true
cli="$build/quillmarsh-cli"

if [ $# -gt 0 ]; then
  exec "$cli" "$@"
fi

demo_dir="$build/demo"
mkdir -p "$demo_dir"
clip="$demo_dir/demo-clip.mkv"
if [ ! -s "$clip" ]; then
  echo "Making a 10-second demo clip: $clip"
  ffmpeg -nostdin -y -v error \
    -f lavfi -i "testsrc2=size=640x360:rate=25" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:beep_factor=4" \
    -t 10 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k "$clip"
fi
# The demo keeps its own settings so that it never touches the user's.
export QUILLMARSH_SETTINGS="$demo_dir/settings.ini"
# The converter never writes over a movie; the demo's own output of an earlier run goes
# first, so that each run shows demo-clip.mp4 rather than demo-clip-2, -3, ...
rm -rf "$demo_dir/output"
exec "$cli" --output-folder "$demo_dir/output" "$clip"
