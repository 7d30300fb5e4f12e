#!/usr/bin/env bash
# What the picture fixes cost: converts a 30-second DVD-sized clip to MPEG-4 at 368x208
# plain, deinterlaced and with text subtitles burnt in, and its H.264 copy plain and stored on
# its side; prints wall and CPU time and each one's ratio to the plain conversion before it.
set -euo pipefail
build=${1:-build-bench}
cli="$build/quillmarsh-cli"
work="$build/bench-fixes"
mkdir -p "$work"

clip="$work/dvd.mpg"
[ -s "$clip" ] || ffmpeg -nostdin -y -v error -f lavfi -i "testsrc2=size=720x480:rate=30000/1001" \
  -f lavfi -i "sine=frequency=1000:sample_rate=48000" -t 30 \
  -c:v mpeg2video -b:v 6M -c:a ac3 -b:a 192k -ac 2 "$clip"
upright="$work/upright.mp4"
[ -s "$upright" ] || ffmpeg -nostdin -y -v error -i "$clip" -c:v libx264 -preset veryfast \
  -c:a aac "$upright"
turned="$work/turned.mp4"
[ -s "$turned" ] || ffmpeg -nostdin -y -v error -i "$upright" -c copy -metadata:s:v rotate=90 \
  "$turned"
srt="$work/cues.srt"
if [ ! -s "$srt" ]; then
  for i in $(seq 0 29); do
    printf '%d\n00:00:%02d,100 --> 00:00:%02d,900\nLine %d of the film, spoken here\n\n' \
      $((i + 1)) "$i" "$i" "$i"
  done > "$srt"
fi

measure() {  # command...  -> prints "wall cpu"
  local times="$work/time.txt"
  /usr/bin/time -o "$times" -f '%e %U %S' "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$times"
}

export QUILLMARSH_SETTINGS="$work/settings.ini"
common=(--format mpeg4 --size 368x208 --video-bitrate 768 --passes 1 --output-folder "$work/out")
printf '%-12s %10s %10s %10s %10s\n' case wall cpu wall_ratio cpu_ratio
base_wall=""
base_cpu=""
run() {  # name, input, options...; a name starting with "plain" is the base of the rows after it
  local name=$1 input=$2
  shift 2
  case "$name" in plain*) base_wall="" ;; esac
  rm -rf "$work/out"
  read -r wall cpu <<<"$(measure "$cli" "${common[@]}" "$@" "$input")"
  if [ -z "$base_wall" ]; then base_wall=$wall; base_cpu=$cpu; fi
  printf '%-12s %10s %10s %10s %10s\n' "$name" "$wall" "$cpu" \
    "$(awk -v a="$wall" -v b="$base_wall" 'BEGIN { printf "%.2f", a / b }')" \
    "$(awk -v a="$cpu" -v b="$base_cpu" 'BEGIN { printf "%.2f", a / b }')"
}
run plain "$clip" --deinterlace off --subtitles off
run deinterlace "$clip" --deinterlace on --subtitles off
run subtitles "$clip" --deinterlace off --subtitles "$srt"
run plain-h264 "$upright" --deinterlace off --subtitles off
run turned "$turned" --deinterlace off --subtitles off
