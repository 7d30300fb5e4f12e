#!/usr/bin/env bash
# Runs the fuzz smoke test at scale and prints its tallies: damaged copies of nine kinds of
# clip through the real engine, each checked for a hang, files left by a failure, a movie
# without a picture or a sound, and sound much longer than the picture.
#   scripts/fuzz-rerun.sh [SEED] [COPIES] [BUILD]   (defaults: a new seed, 1000, build)
# The copies that broke a rule are kept in BUILD/fuzz-kept-SEED for a closer look.
set -uo pipefail
seed=${1:-$(date +%s)}
copies=${2:-1000}
build=${3:-build}
test="$build/tests/qm_test_app"
[ -x "$test" ] || { echo "no $test: build the tests first" >&2; exit 2; }
kept="$build/fuzz-kept-$seed"
rm -rf "$kept" && mkdir -p "$kept"
log="$build/fuzz-$seed.log"
start=$(date +%s)
QM_FUZZ_SEED=$seed QM_FUZZ_MUTANTS=$copies QM_FUZZ_KEEP=$kept \
  "$test" --gtest_filter='FuzzSmoke.*' >"$log" 2>&1
status=$?
grep '^fuzz' "$log"
grep -E '^clip\.[a-z0-9]+ copy [0-9]+' "$log" | sed 's/^/broken: /'
echo "fuzz: $(($(date +%s) - start)) s; log $log; copies that broke a rule in $kept"
exit $status
