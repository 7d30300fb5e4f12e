#!/usr/bin/env bash
# Runs every benchmark executable of a benchmark build, then the bench/*.sh scripts.
set -euo pipefail
build=${1:-build-bench}
for exe in "$build"/bench/bench_*; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe"
done
for script in bench/*.sh; do
  [ -f "$script" ] || continue
  echo "== $script"
  bash "$script" "$build"
done
