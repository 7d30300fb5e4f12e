#!/usr/bin/env bash
# What bringing film back from telecine and mapping HDR to SDR cost, in CPU seconds per
# minute of input: a 60-second telecined DVD clip converted with inverse telecine off (its
# pictures deinterlaced, as without it) and on its own (the pattern found and undone), and
# a 60-second 1080p 10-bit HEVC clip tagged PQ against the same pictures tagged SDR.
set -euo pipefail
build=${1:-build-bench}
cli="$build/quillmarsh-cli"
work="$build/bench-film"
mkdir -p "$work"
seconds=60

film="$work/telecined.mpg"
[ -s "$film" ] || ffmpeg -nostdin -y -v error -f lavfi -i "testsrc2=size=720x480:rate=24000/1001" \
  -f lavfi -i "sine=frequency=1000:sample_rate=48000" -t "$seconds" \
  -vf telecine=first_field=top -c:v mpeg2video -flags +ilme+ildct -top 1 -b:v 6M \
  -c:a ac3 -b:a 192k -ac 2 "$film"
pq="$work/pq.mp4"
[ -s "$pq" ] || ffmpeg -nostdin -y -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25" \
  -f lavfi -i "sine=frequency=1000:sample_rate=48000" -t "$seconds" \
  -vf "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=smpte2084:m=bt2020nc:p=bt2020:r=tv:npl=203,format=yuv420p10le" \
  -c:v libx265 -preset ultrafast -x265-params log-level=error -color_trc smpte2084 \
  -color_primaries bt2020 -colorspace bt2020nc -c:a aac "$pq"
sdr="$work/sdr10.mp4"
[ -s "$sdr" ] || ffmpeg -nostdin -y -v error -i "$pq" -c copy \
  -bsf:v hevc_metadata=transfer_characteristics=1:colour_primaries=1:matrix_coefficients=1 \
  -color_trc bt709 -color_primaries bt709 -colorspace bt709 "$sdr"

measure() {  # command...  -> prints "wall cpu"
  local times="$work/time.txt"
  /usr/bin/time -o "$times" -f '%e %U %S' "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$times"
}

export QUILLMARSH_SETTINGS="$work/settings.ini"
common=(--format mpeg4 --size 368x208 --video-bitrate 768 --passes 1 --output-folder "$work/out")
printf '%-16s %8s %8s %12s %14s\n' case wall cpu cpu_per_min extra_per_min
base_cpu=""
run() {  # name, input, options...; a name ending in "-without" is the base of the row after it
  local name=$1 input=$2
  shift 2
  rm -rf "$work/out"
  read -r wall cpu <<<"$(measure "$cli" "${common[@]}" "$@" "$input")"
  local per_min extra="-"
  per_min=$(awk -v c="$cpu" -v s="$seconds" 'BEGIN { printf "%.2f", c * 60 / s }')
  case "$name" in
    *-without) base_cpu=$cpu ;;
    *) extra=$(awk -v c="$cpu" -v b="$base_cpu" -v s="$seconds" 'BEGIN { printf "%.2f", (c - b) * 60 / s }') ;;
  esac
  printf '%-16s %8s %8s %12s %14s\n' "$name" "$wall" "$cpu" "$per_min" "$extra"
}
run ivtc-without "$film" --ivtc off
run ivtc "$film" --ivtc auto
run tonemap-without "$sdr"
run tonemap "$pq"
