#!/usr/bin/env bash
# Picture quality per bit: converts four 25-second clips shaped like real footage (a slow pan
# over a photograph, film grain over motion, fast motion, a dark low-contrast scene; 1280x720
# at 25 fps, made with ffmpeg's lavfi sources) with quillmarsh-cli at each quality
# level, and with the ffmpeg command line's best settings for the PSP's profiles (libx264
# -preset slow -profile:v baseline, libxvid with every Simple Profile tool; two passes, the
# same bitrate and level), and prints for every row PSNR-Y and SSIM-Y against one reference
# (the source scaled once to the output size with Lanczos), the achieved video bitrate and
# its distance from the target, and the CPU time (user + sys) of the conversion.
#
#   bash bench/quality_ladder.sh BUILD          quick: two clips, 368x208 at 500 kbit/s
#   bash bench/quality_ladder.sh BUILD full     every clip, size, bitrate, level and pass
#
# Environment: QM_CLI (the converter to measure, default BUILD/quillmarsh-cli), and to narrow
# or widen a run: CLIPS, SIZES ("368x208:300,500,768 480x272:500,768,1200"), FORMATS,
# LEVELS, PASSES, REFERENCE (1 = the ffmpeg rows, 0 = none), PROFILES (h264: "baseline" or
# "baseline main"), CLIP_SECONDS (length of the clips, 25 unless shortened for a quick look).
set -euo pipefail
build=${1:-build-bench}
mode=${2:-quick}
cli=${QM_CLI:-$build/quillmarsh-cli}
seconds=${CLIP_SECONDS:-25}
work="$build/bench-quality-${seconds}s"
mkdir -p "$work"

if [ "$mode" = full ]; then
  : "${CLIPS:=pan grain fast dark}"
  : "${SIZES:=368x208:300,500,768 480x272:500,768,1200}"
  : "${LEVELS:=0 1 2 3 4 5 6}"
  : "${PASSES:=1 2}"
else
  : "${CLIPS:=pan grain}"
  : "${SIZES:=368x208:500}"
  : "${LEVELS:=2 5 6}"
  : "${PASSES:=1 2}"
fi
: "${FORMATS:=h264 mpeg4}"
: "${REFERENCE:=1}"
: "${PROFILES:=baseline}"
fps=25

# A still "photograph" with smooth skies and fine detail, large enough to pan over.
photo="$work/photo.png"
[ -s "$photo" ] || ffmpeg -nostdin -y -v error -f lavfi -i \
  "mandelbrot=s=2560x1440:start_scale=0.02:end_scale=0.02:maxiter=2000:outer=normalized_iteration_count,gblur=sigma=0.8,noise=alls=4:allf=u" \
  -frames:v 1 "$photo"

clip_filter() {
  case $1 in
    pan) echo "crop=1280:720:x='t*24':y='t*8'" ;;
    grain) echo "crop=1280:720:x='200+t*40':y='100+t*12',noise=alls=10:allf=t" ;;
    fast) echo "crop=1280:720:x='640+600*sin(t*1.3)':y='360+300*cos(t*0.9)'" ;;
    dark) echo "crop=1280:720:x='t*20':y='t*6',eq=contrast=0.3:brightness=-0.33:saturation=0.6,noise=alls=3:allf=t" ;;
  esac
}

# Near-lossless 4:2:0 with sound, its timestamps exactly on the 25 fps grid of the movies;
# what matters is that both converters read the same pictures, which the reference is made of.
for clip in $CLIPS; do
  src="$work/$clip.mkv"
  [ -s "$src" ] || ffmpeg -nostdin -y -v error -loop 1 -framerate $fps -i "$photo" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t $seconds \
    -vf "$(clip_filter "$clip"),format=yuv420p" -c:v libx264 -crf 18 -preset veryfast \
    -c:a pcm_s16le "$src"
done

reference() {  # clip WxH -> path of the reference pictures
  local ref="$work/ref-$1-$2.y4m"
  [ -s "$ref" ] || ffmpeg -nostdin -y -v error -i "$work/$1.mkv" \
    -vf "scale=${2/x/:}:flags=lanczos+accurate_rnd,format=yuv420p" -f yuv4mpegpipe "$ref"
  echo "$ref"
}

cpu_of() {  # time file -> user + sys seconds
  awk '{ printf "%.2f", $1 + $2 }' "$1"
}

score() {  # movie reference -> "psnr_y ssim_y"
  ffmpeg -nostdin -v info -i "$1" -i "$2" -lavfi \
    "[0:v]format=yuv420p,split[a][c];[1:v]format=yuv420p,split[b][d];[a][b]psnr;[c][d]ssim" \
    -f null - 2>&1 | awk '
      /PSNR y:/ { for (i = 1; i <= NF; i++) if ($i ~ /^y:/) { split($i, a, ":"); p = a[2] } }
      /SSIM Y:/ { for (i = 1; i <= NF; i++) if ($i ~ /^Y:/) { split($i, a, ":"); s = a[2] } }
      END { printf "%.2f %.4f", p, s }'
}

video_kbps() {  # movie -> achieved video bitrate in kbit/s over the movie's frames
  ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$1" |
    awk -v fps=$fps '{ bytes += $1; n++ } END { if (n) printf "%.1f", bytes * 8 / (n / fps) / 1000 }'
}

level_of() {  # WxH -> the H.264 level the converter uses
  if [ "$1" = 480x272 ]; then echo 21; else echo 13; fi
}

export QUILLMARSH_SETTINGS="$work/settings.ini"
printf '%-6s %-8s %5s %-6s %-22s %7s %7s %8s %7s %7s\n' clip size kbps format encoder psnr_y \
  ssim_y kbps_out err_% cpu_s

row() {  # clip size kbps format encoder movie timefile
  local got
  got=$(video_kbps "$6")
  printf '%-6s %-8s %5s %-6s %-22s %7s %7s %8s %7s %7s\n' "$1" "$2" "$3" "$4" "$5" \
    $(score "$6" "$(reference "$1" "$2")") "$got" \
    "$(awk -v g="$got" -v t="$3" 'BEGIN { printf "%+.1f", (g - t) * 100 / t }')" "$(cpu_of "$7")"
}

ours() {  # clip size kbps format level passes profile
  local out="$work/out" movie
  rm -rf "$out"
  local extra=()
  [ "$4" = h264 ] && [ "$7" != baseline ] && extra=(--h264-profile "$7")
  # A typed H.264 bitrate above 768 kbit/s is refused; the settings file still holds one.
  printf '[PSPVideoSettings]\nBitrate=%s\n' "$3" >"$QUILLMARSH_SETTINGS"
  local rate=(--video-bitrate "$3")
  [ "$4" = h264 ] && [ "$3" -gt 768 ] && rate=()
  if ! /usr/bin/time -o "$work/time.txt" -f '%U %S' "$cli" --format "$4" --size "$2" \
    "${rate[@]}" --quality "$5" --passes "$6" --display 16:9 --source auto \
    --audio-bitrate 128 "${extra[@]}" --output-folder "$out" "$work/$1.mkv" >/dev/null 2>&1; then
    echo "failed: $*" >&2
    return
  fi
  movie=$(find "$out" -name '*.mp4' | head -1)
  local name="q$5/${6}p"
  [ "$4" = h264 ] && [ "$7" != baseline ] && name="$name/$7"
  row "$1" "$2" "$3" "$4" "quillmarsh $name" "$movie" "$work/time.txt"
}

theirs() {  # clip size kbps format
  local movie="$work/ffmpeg.mp4" log="$work/ffmpeg-pass" codec
  if [ "$4" = h264 ]; then
    codec=(-c:v libx264 -preset slow -profile:v baseline -level "$(level_of "$2")")
  else
    # Every Simple Profile tool: no B-frames, no quarter pixels, no global motion.
    codec=(-c:v libxvid -me_quality 6 -mbd rd -flags +mv4+aic -trellis 1 -bf 0 -g 250)
  fi
  local common=(-nostdin -y -v error -i "$work/$1.mkv" -vf "scale=${2/x/:}" "${codec[@]}"
    -threads 1 -b:v "$3k" -passlogfile "$log")
  rm -f "$work/time1.txt" "$work/time.txt"
  /usr/bin/time -o "$work/time1.txt" -f '%U %S' ffmpeg "${common[@]}" -pass 1 -an -f null - &&
    /usr/bin/time -o "$work/time2.txt" -f '%U %S' ffmpeg "${common[@]}" -pass 2 \
      -c:a aac -b:a 128k "$movie" || {
    echo "failed: ffmpeg $*" >&2
    return
  }
  awk '{ u += $1; s += $2 } END { print u, s }' "$work/time1.txt" "$work/time2.txt" \
    >"$work/time.txt"
  local name=libx264-slow-2p
  [ "$4" = mpeg4 ] && name=libxvid-best-2p
  row "$1" "$2" "$3" "$4" "ffmpeg $name" "$movie" "$work/time.txt"
  rm -f "$log"*
}

for clip in $CLIPS; do
  for entry in $SIZES; do
    size=${entry%%:*}
    rates=${entry#*:}
    for rate in ${rates//,/ }; do
      for format in $FORMATS; do
        # Ours and ffmpeg's runs alternate, so that both meet the same load.
        [ "$REFERENCE" = 1 ] && theirs "$clip" "$size" "$rate" "$format"
        profiles=baseline
        [ "$format" = h264 ] && profiles=$PROFILES
        for profile in $profiles; do
          [ "$profile" = main ] && [ "$size" != 480x272 ] && continue
          for level in $LEVELS; do
            for passes in $PASSES; do
              ours "$clip" "$size" "$rate" "$format" "$level" "$passes" "$profile"
            done
          done
        done
      done
    done
  done
done
