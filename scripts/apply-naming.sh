#!/usr/bin/env bash
# Renames identifiers in src/, tests/ and bench/ to the naming style of .clang-tidy.
#
#   scripts/apply-naming.sh [build-dir]      (default: build-naming; JOBS=n, default nproc)
#
# Every translation unit, tests and benchmarks included, is run through clang-tidy's
# readability-identifier-naming with its fixes exported; clang-apply-replacements then merges
# them: a header seen by many units gets each rename once, and a method is renamed together
# with its overrides and every call through a pointer or reference. What clang-tidy cannot
# see is renamed from the same list afterwards: gmock's MOCK_METHOD/EXPECT_CALL/ON_CALL names
# and Qt's SIGNAL()/SLOT()/invokeMethod strings. The script ends by checking that
# no renamed method now shares its name with a library base class's member (a silent hide).
# Run it on a clean work tree, then build and run the suite; `make lint` must then pass.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-naming}
jobs=${JOBS:-$(nproc)}
tidy=${CLANG_TIDY:-clang-tidy-14}
apply=${CLANG_APPLY_REPLACEMENTS:-clang-apply-replacements-14}
format=${CLANG_FORMAT:-clang-format}
own="^$root/(src|tests|bench)/"

work=$build/naming
rm -rf "$work"
mkdir -p "$work/fixes" "$work/logs"

# A configured tree with every unit in compile_commands.json. Only moc runs (the tests
# include their .moc files); nothing is compiled.
echo "apply-naming: configuring $build"
cmake -S . -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DQM_BUILD_TESTS=ON -DQM_BUILD_BENCH=ON -DQM_BUILD_GUI=ON >"$work/logs/cmake.log"
mapfile -t autogen < <(cmake --build "$build" --target help | sed -n 's/^\.\.\. \(.*_autogen\)$/\1/p')
moc() {  # target/fast: moc only, none of the libraries the target links
  [ ${#autogen[@]} -eq 0 ] || make -C "$build" -j "$jobs" "${autogen[@]/%//fast}" >>"$work/logs/autogen.log"
}
moc

mapfile -t units < <(python3 - "$build/compile_commands.json" "$own" <<'EOF'
import json, re, sys
own = re.compile(sys.argv[2])
seen = []
for entry in json.load(open(sys.argv[1])):
    f = entry["file"]
    if own.match(f) and f not in seen:
        seen.append(f)
print("\n".join(seen))
EOF
)
echo "apply-naming: ${#units[@]} units, $jobs at a time"

if [ -n "${NAMING_FIXES_FROM:-}" ]; then
  # Fixes saved from an earlier run on the same sources (for working on the plan).
  cp "$NAMING_FIXES_FROM"/*.yaml "$work/fixes/"
else
  # One fixes file per unit; a unit that fails to parse would leave renames out, so it stops
  # the run before anything is changed.
  export tidy build own work
  printf '%s\n' "${units[@]}" | xargs -P "$jobs" -I{} bash -c '
    name=$(echo "$1" | md5sum | cut -c1-16)
    "$tidy" -p "$build" --quiet --checks="-*,readability-identifier-naming" --warnings-as-errors= \
      --header-filter="$own" --export-fixes="$work/fixes/$name.yaml" "$1" \
      >"$work/logs/$name.log" 2>&1 || true
    echo "$1" >>"$work/logs/$name.log"' _ {}
  if grep -l "clang-diagnostic-error" "$work"/logs/*.log >/dev/null 2>&1; then
    grep -h "clang-diagnostic-error" "$work"/logs/*.log | sed 's/\x1b\[[0-9;]*m//g' | sort -u >&2
    echo "apply-naming: units failed to parse; nothing was changed" >&2
    exit 1
  fi
  cp -r "$work/fixes" "$work/fixes-as-exported"
fi

# The plan, written into the fixes before they are applied: the overrides of
# scripts/naming-overrides.txt; enumerators lose their k (kWaiting -> Waiting, where
# clang-tidy would write KWaiting); a function or method must not take a type's name; an
# unqualified call of a C function (close(fd)) that a renamed method would now hide gets its
# ::. The list of renames, old -> new by kind, is left in renames.txt.
python3 scripts/naming-plan.py "$work/fixes" "$root" scripts/naming-overrides.txt \
  >"$work/renames.txt"
echo "apply-naming: $(wc -l <"$work/renames.txt") names to rename ($work/renames.txt)"

"$apply" "$work/fixes"

# Names clang-tidy does not fix: it leaves any name that a macro body spells (gmock builds
# gmock_<Name> by token pasting) or that a string holds.
python3 - "$work/renames.txt" "$root" <<'EOF'
import glob, re, sys
methods = {}
for line in open(sys.argv[1]):
    kind, old, new = line.split()
    if kind == "method":
        methods[old] = new
if not methods:
    sys.exit(0)
names = "|".join(sorted(methods, key=len, reverse=True))
patterns = [
    # MOCK_METHOD(Result, Name, (args), (specs)), the name after the first top-level comma
    re.compile(r"(MOCK_METHOD\s*\((?:[^,()]|\([^()]*\))*,\s*)(" + names + r")\b"),
    re.compile(r"((?:EXPECT_CALL|ON_CALL)\s*\((?:[^,()]|\([^()]*\))*,\s*)(" + names + r")\b"),
    re.compile(r"((?:SIGNAL|SLOT)\s*\(\s*)(" + names + r")\b"),
    re.compile(r"(invokeMethod\s*\([^,]*,\s*\")(" + names + r")\""),
]
mocked = re.compile(r"MOCK_METHOD")
member_call = re.compile(r"((?:\.|->)\s*)(" + names + r")(\s*\()")
root = sys.argv[2]
for path in glob.glob(root + "/src/**/*.[ch]*", recursive=True) + \
        glob.glob(root + "/tests/**/*.[ch]*", recursive=True) + \
        glob.glob(root + "/bench/**/*.[ch]*", recursive=True):
    text = open(path).read()
    new_text = text
    for p in patterns:
        new_text = p.sub(lambda m: m.group(1) + methods[m.group(2)] + m.group(0)[len(m.group(1)) + len(m.group(2)):], new_text)
    # clang-tidy leaves every use of a mocked name in a file that declares the mock
    if mocked.search(text):
        new_text = member_call.sub(lambda m: m.group(1) + methods[m.group(2)] + m.group(3), new_text)
    if new_text != text:
        open(path, "w").write(new_text)
        print("apply-naming: names in macros or strings renamed in", path[len(root) + 1:])
EOF

find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 "$format" -i

# A renamed method with the name of a member of a library base class would hide it without
# a word (MainWindow::Close becoming close() hides QWidget::close). clang-tidy never flags a
# method named like a base member, so a second run that wants PascalCase methods flags every
# renamed method except exactly those.
if [ "${NAMING_HIDE_CHECK:-1}" = 0 ]; then
  echo "apply-naming: done (hide check skipped); build, run the tests and \`make lint\`"
  exit 0
fi
echo "apply-naming: checking that no renamed method hides a base class member"
moc  # again: slots may have been renamed
mkdir -p "$work/hide"
printf '%s\n' "${units[@]}" | xargs -P "$jobs" -I{} bash -c '
  name=$(echo "$1" | md5sum | cut -c1-16)
  "$tidy" -p "$build" --quiet --checks="-*,readability-identifier-naming" --warnings-as-errors= \
    --header-filter="$own" \
    --config="{CheckOptions: [{key: readability-identifier-naming.MethodCase, value: CamelCase}]}" \
    "$1" 2>/dev/null | sed "s/\x1b\[[0-9;]*m//g" |
    sed -n "s/.*invalid case style for method .\([A-Za-z0-9_]*\).*/\1/p" >"$work/hide/$name.txt" || true
  ' _ {}
python3 - "$work/renames.txt" "$work/hide" <<'EOF'
import glob, sys
renamed = {l.split()[2] for l in open(sys.argv[1]) if l.startswith("method ")}
flagged = set()
for path in glob.glob(sys.argv[2] + "/*.txt"):
    flagged.update(open(path).read().split())
hidden = sorted(renamed - flagged)
if hidden:
    print("apply-naming: renamed methods named like a base class member (hide it):", " ".join(hidden),
          file=sys.stderr)
    sys.exit(1)
EOF
echo "apply-naming: done; build, run the tests and \`make lint\`"
