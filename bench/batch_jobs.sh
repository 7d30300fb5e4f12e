#!/usr/bin/env bash
# Converts four 60-second DVD-style clips (720x480 MPEG-2 + AC-3) in one run of
# quillmarsh-cli, one file at a time (--jobs 1) and two at a time (--jobs 2); prints wall
# time, CPU time and peak memory of each run and the ratios of --jobs 2 to --jobs 1.
set -euo pipefail
build=${1:-build-bench}
cli="$build/quillmarsh-cli"
work="$build/bench-batch"
mkdir -p "$work"

clips=()
for i in 1 2 3 4; do
  clip="$work/dvd$i.mpg"
  # Four different pictures, so no file is a copy of another.
  [ -s "$clip" ] || ffmpeg -nostdin -y -v error \
    -f lavfi -i "testsrc2=size=720x480:rate=30000/1001,hue=h=$((i * 60))" \
    -f lavfi -i "sine=frequency=$((i * 250)):sample_rate=48000" -t 60 \
    -c:v mpeg2video -b:v 6M -c:a ac3 -b:a 192k -ac 2 "$clip"
  clips+=("$clip")
done

measure() {  # command...  -> prints "wall cpu peakMB"
  local times="$work/time.txt"
  /usr/bin/time -o "$times" -f '%e %U %S %M' "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
  awk '{ printf "%.2f %.2f %.1f\n", $1, $2 + $3, $4 / 1024 }' "$times"
}

export QUILLMARSH_SETTINGS="$work/settings.ini"
printf '%-8s %10s %10s %10s\n' jobs wall cpu peak_MB
declare -A wall peak
for jobs in 1 2; do
  rm -rf "$work/out"
  result=$(measure "$cli" --jobs "$jobs" --format mpeg4 --size 368x208 --video-bitrate 768 \
    --audio-bitrate 128 --passes 1 --output-folder "$work/out" "${clips[@]}")
  read -r w c m <<<"$result"
  wall[$jobs]=$w
  peak[$jobs]=$m
  printf '%-8s %10s %10s %10s\n' "$jobs" "$w" "$c" "$m"
done
awk -v w1="${wall[1]}" -v w2="${wall[2]}" -v m1="${peak[1]}" -v m2="${peak[2]}" 'BEGIN {
  printf "jobs 2 / jobs 1: wall %.2f (goal <= 0.75), peak %.2f (goal <= 2)\n", w2 / w1, m2 / m1
}'
