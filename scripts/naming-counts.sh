#!/usr/bin/env bash
# Plain grep counts of the naming style at a revision (default: the work tree):
#   scripts/naming-counts.sh [rev]
# Methods: declarations inside class bodies of src/ headers (indented; a return type, then
# the name and its parenthesis), PascalCase against camelCase, per folder. Constructors
# (explicit), returns and news in inline bodies are left out; free functions sit at the left
# margin and are not counted.
set -euo pipefail
cd "$(dirname "$0")/.."
rev=${1:-}
decl='^\s+(virtual\s+|static\s+|constexpr\s+|inline\s+)*[A-Za-z_][A-Za-z0-9_:<>,*& ]*[*& ]\s*'
skip='^\s*(explicit|return|new|delete|throw|else|case|using|typedef|friend)\b'
count() {  # pattern pathspec
  git grep -hE "$1" $rev -- "$2" | grep -vE "$skip" | wc -l
}
printf '%-10s %8s %8s\n' folder PascalCase camelCase
for d in settings source mp4 engine device ui app; do
  printf '%-10s %8d %8d\n' "$d" "$(count "${decl}[A-Z][A-Za-z0-9]*\(" "src/$d/*.h")" \
    "$(count "${decl}[a-z][A-Za-z0-9]*\(" "src/$d/*.h")"
done
echo "closing words in src/ (calls and declarations):"
for w in 'Close(' 'close(' 'finish(' 'Destroy('; do
  printf '  %-9s %4d\n' "$w" "$(git grep -hF "$w" $rev -- src | grep -cE "(^|[^A-Za-z0-9_])${w/(/\\(}" || true)"
done
