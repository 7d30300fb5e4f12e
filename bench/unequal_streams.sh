#!/usr/bin/env bash
# Converts clips whose picture and sound end at very different times with quillmarsh-cli
# and prints wall time, CPU time, peak memory and the movie's length: 640x360 pictures for
# 5 minutes with 10 s of sound, 20 s of pictures with 10 minutes of sound, and an ordinary
# 10-minute clip of the same kind to compare them with.
set -euo pipefail
build=${1:-build-bench}
cli="$build/quillmarsh-cli"
work="$build/bench-unequal"
mkdir -p "$work"

make_clip() {  # name, picture seconds, sound seconds
  local out="$work/$1"
  [ -s "$out" ] || ffmpeg -nostdin -y -v error \
    -f lavfi -i "testsrc2=size=640x360:rate=25:duration=$2" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$3" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 128k "$out"
}
make_clip sound-ends-early.mp4 300 10
make_clip picture-ends-early.mp4 20 600
make_clip ordinary-10min.mp4 600 600

export QUILLMARSH_SETTINGS="$work/settings.ini"
printf '%-24s %10s %10s %10s %10s\n' clip wall_s cpu_s peak_MB movie_s
for clip in sound-ends-early.mp4 picture-ends-early.mp4 ordinary-10min.mp4; do
  rm -rf "$work/out"
  /usr/bin/time -o "$work/time.txt" -f '%e %U %S %M' "$cli" --format h264 --size 368x208 \
    --video-bitrate 768 --audio-bitrate 128 --passes 1 --output-folder "$work/out" \
    "$work/$clip" >/dev/null 2>&1 || echo "failed: $clip" >&2
  movie=$(find "$work/out" -name '*.mp4' | head -1)
  length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie" 2>/dev/null || echo -)
  read -r wall user sys peak <"$work/time.txt"
  printf '%-24s %10s %10.2f %10.1f %10s\n' "$clip" "$wall" "$(awk -v u="$user" -v s="$sys" \
    'BEGIN { print u + s }')" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$length"
done
