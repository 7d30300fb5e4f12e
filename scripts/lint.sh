#!/usr/bin/env bash
# `make lint`: clang-tidy (.clang-tidy's checks) over every unit of the given folders that the
# configured build compiles, JOBS at a time. Any finding fails the run.
#
#   scripts/lint.sh <build-dir> [folder...]        (default folder: src)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build directory}
shift
folders=("${@:-src}")
tidy=${CLANG_TIDY:-clang-tidy-14}
jobs=${JOBS:-$(nproc)}
[ -f "$build/compile_commands.json" ] || { echo "lint: no $build/compile_commands.json" >&2; exit 1; }
own="^$PWD/($(IFS='|'; echo "${folders[*]}"))/"

python3 - "$build/compile_commands.json" "$own" <<'PY' >"$build/lint-units.txt"
import json, re, sys
own = re.compile(sys.argv[2])
units = sorted({e["file"] for e in json.load(open(sys.argv[1])) if own.match(e["file"])})
print("\n".join(units))
PY
echo "lint: $(wc -l <"$build/lint-units.txt") units of ${folders[*]}, $jobs at a time"
# clang-tidy writes findings to stdout and its "N warnings generated" counts to stderr.
xargs -P "$jobs" -n 1 "$tidy" -p "$build" --quiet --header-filter="$own" \
  <"$build/lint-units.txt" 2>/dev/null && echo "lint: no findings"
