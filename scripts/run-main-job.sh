#!/usr/bin/env bash
# The main job of `make run`: until the decoding front end is wired, show the usage.
set -euo pipefail
build=${1:-build}
shift || true
"$build/quillmarsh-cli" --help
