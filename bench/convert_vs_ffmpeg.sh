#!/usr/bin/env bash
# Converts two 60-second clips to H.264 and to MPEG-4 at 368x208 with quillmarsh-cli and,
# in the same run, has the ffmpeg command line do the same work; prints wall time, CPU
# time, peak memory and the ratios ours / ffmpeg.
set -euo pipefail
build=${1:-build-bench}
cli="$build/quillmarsh-cli"
work="$build/bench-convert"
mkdir -p "$work"

make_clip() {  # name, ffmpeg output args
  local out="$work/$1"; shift
  [ -s "$out" ] || ffmpeg -nostdin -y -v error "$@" "$out"
}
make_clip dvd.mpg -f lavfi -i "testsrc2=size=720x480:rate=30000/1001" \
  -f lavfi -i "sine=frequency=1000:sample_rate=48000" -t 60 \
  -c:v mpeg2video -b:v 6M -c:a ac3 -b:a 192k -ac 2
make_clip hd.mp4 -f lavfi -i "testsrc2=size=1280x720:rate=25" \
  -f lavfi -i "sine=frequency=1000:sample_rate=44100" -t 60 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k

measure() {  # command...  -> prints "wall cpu peakMB"
  local times="$work/time.txt"
  /usr/bin/time -o "$times" -f '%e %U %S %M' "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
  awk '{ printf "%.2f %.2f %.1f\n", $1, $2 + $3, $4 / 1024 }' "$times"
}

export QUILLMARSH_SETTINGS="$work/settings.ini"
printf '%-8s %-6s %10s %10s %10s %10s %10s %8s %8s\n' clip codec ours_wall ours_cpu ours_MB \
  ff_wall ff_cpu ff_MB ratio
for clip in dvd.mpg hd.mp4; do
  for codec in h264 mpeg4; do
    rm -rf "$work/out"
    ours=$(measure "$cli" --format "$codec" --size 368x208 --video-bitrate 768 --audio-bitrate 128 \
      --passes 1 --output-folder "$work/out" "$work/$clip")
    if [ "$codec" = h264 ]; then
      vcodec=(-c:v libx264 -profile:v baseline -level 13 -x264-params "threads=1:rc-lookahead=0:sync-lookahead=0:mbtree=0:bframes=0" -b:v 768k)
    else
      vcodec=(-c:v libxvid -b:v 768k)
    fi
    theirs=$(measure ffmpeg -nostdin -y -v error -i "$work/$clip" -threads 1 -vf scale=368:208 \
      "${vcodec[@]}" -c:a aac -b:a 128k -ar 48000 "$work/ffmpeg-$codec.mp4")
    read -r ow oc om <<<"$ours"
    read -r fw fc fm <<<"$theirs"
    ratio=$(awk -v a="$ow" -v b="$fw" 'BEGIN { printf "%.2f", a / b }')
    printf '%-8s %-6s %10s %10s %10s %10s %10s %8s %8s\n' "$clip" "$codec" "$ow" "$oc" "$om" \
      "$fw" "$fc" "$fm" "$ratio"
  done
done
