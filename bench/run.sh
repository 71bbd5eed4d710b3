#!/bin/sh
# Runs every benchmark script of this folder; each prints its own figures. The scripts get
# BIN (the programs) and HELPERS (measure, make_input); RUNS sets the runs per figure.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
bin=$(cd "$top/$build/bin" && pwd)
for script in "$here"/bench-*.sh; do
  [ -f "$script" ] || continue
  echo "=== $(basename "$script" .sh | sed 's/^bench-//')"
  BIN="$bin" HELPERS="$top/$build/bench" sh "$script"
done
