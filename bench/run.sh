#!/bin/sh
# Runs every benchmark script of this folder; each prints its own figures.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
bin=$(cd "$top/$build/bin" && pwd)
for script in "$here"/bench-*.sh; do
  [ -f "$script" ] || continue
  echo "=== $(basename "$script" .sh | sed 's/^bench-//')"
  BIN="$bin" sh "$script"
done
