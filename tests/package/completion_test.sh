#!/usr/bin/env bash
# The bash completion, loaded as bash-completion would and asked as Tab would ask it:
#   completion_test.sh BASH_COMPLETION ZSH_COMPLETION
set -uo pipefail
source "$1" || exit 1
zsh_script=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p "dir one" drafts sub
touch a.avi b.MKV notes.txt d.mp4 "my clip.vob" "dir other.avi"

# The word bash hands over as the one being completed: from an opening quote, else
# from the last space that no backslash escapes.
current_word() {
  local line=$1
  if [[ $(tr -cd "'" <<<"$line") == "'" ]]; then
    echo "'${line##*\'}"
    return
  fi
  local w=${line//\\ /$'\x01'}
  w=${w##* }
  echo "${w//$'\x01'/\\ }"
}

# complete_line LINE: what Tab offers at the end of LINE, sorted, on one line.
complete_line() {
  COMP_LINE=$1
  COMP_POINT=${#1}
  COMP_WORDS=("$(current_word "$1")")
  COMP_CWORD=0
  COMPREPLY=()
  _quillmarsh_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}

failures=0
while IFS='|' read -r line expected; do
  got=$(complete_line "$line" 2>/dev/null)
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$line' offers '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
done <<'CASES'
quillmarsh-cli --form|--format
quillmarsh-cli --no|--no-flip
quillmarsh-cli -|--audio-bitrate --audio-lang --audio-track --channels --copy-to-psp --deinterlace --display --flip --format --fps --h264-profile --help --ivtc --jobs --no-flip --output-folder --passes --quality --samplerate --save --size --source --subtitle-charset --subtitles --title --verbose --version --video-bitrate -h
quillmarsh-cli --format |h264 mpeg4
quillmarsh-cli --h264-profile |baseline main
quillmarsh-cli --format=mp|mpeg4
quillmarsh-cli --fps 2|23.97 25 29.97
quillmarsh-cli --samplerate |24000 32000 44100 48000 same
quillmarsh-cli --channels |1 2 mono stereo
quillmarsh-cli --display 16:|9
quillmarsh-cli --source 1|1.85:1 16:9
quillmarsh-cli --size |160x120 320x144 320x176 320x240 368x208 480x272
quillmarsh-cli --size 3|320x144 320x176 320x240 368x208
quillmarsh-cli --subtitle-charset CP125|CP1250 CP1251 CP1252 CP1253 CP1254 CP1255 CP1256 CP1257
quillmarsh-cli --output-folder d|dir one drafts
quillmarsh-cli --copy-to-psp s|sub
quillmarsh-cli --flip |a.avi b.MKV d.mp4 dir one dir other.avi drafts my clip.vob sub
quillmarsh-cli --format h264 d|d.mp4 dir one dir other.avi drafts
quillmarsh-cli -- -|
quillmarsh-cli my\ c|my clip.vob
quillmarsh-cli 'my c|my clip.vob
quillmarsh-cli --output-folder=d|dir one drafts
quillmarsh-cli --output-folder dir\ o|dir one
quillmarsh-cli --copy-to-psp=|dir one drafts sub
CASES

# The zsh script at least parses.
if command -v zsh >/dev/null; then
  zsh -n "$zsh_script" || {
    echo "FAIL: zsh cannot parse $zsh_script"
    failures=$((failures + 1))
  }
else
  echo "zsh is not installed: its script is not parsed"
fi
[ $failures -eq 0 ] && echo "ok: completion offers options, values, folders and video files"
exit $((failures > 0))
