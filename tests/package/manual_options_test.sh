#!/usr/bin/env bash
# The manual page, as man shows it, lists exactly the options of --help:
#   manual_options_test.sh QUILLMARSH_CLI quillmarsh-cli.1 quillmarsh.1
set -uo pipefail
cli=$1 page=$2 window_page=$3
command -v man >/dev/null || {
  echo "SKIPPED: man is not installed"
  exit 77
}
# Option names in the first column of --help's option lines ("  -h, --help   ...").
from_help=$("$cli" --help | grep -E '^  -' | cut -c1-31 | grep -oE -- '(^| )--?[a-z][-a-z0-9]*' |
  tr -d ' ' | sort -u)
# Option names at the start of the manual's tagged paragraphs ("       -h, --help").
shown=$(MANWIDTH=100 man -l "$page" 2>&1)
from_man=$(grep -E '^ {7}-' <<<"$shown" | grep -oE -- '^ {7}--?[a-z][-a-z0-9]*(, --?[a-z][-a-z0-9]*)?' |
  tr ',' '\n' | tr -d ' ' | sort -u)
if [ -z "$from_help" ] || [ "$from_help" != "$from_man" ]; then
  echo "FAIL: --help and the manual page list different options"
  diff <(echo "$from_help") <(echo "$from_man")
  exit 1
fi
# Each placeholder or set of values is shown with its option.
while read -r name value; do
  grep -qF -- "$name $value" <<<"$shown" || {
    echo "FAIL: the manual shows $name without '$value'"
    exit 1
  }
done < <("$cli" --help | grep -E '^  --[a-z-]+ [^ ]' | cut -c1-31 | awk 'NF == 2')
# Both pages format without a warning from man.
for p in "$page" "$window_page"; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$p" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "FAIL: $p: $warnings"
    exit 1
  fi
done
echo "ok: $(wc -l <<<"$from_help") options in --help and in the manual page"
