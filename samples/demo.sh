#!/bin/sh
# Runs every tool's demonstration on the sample data, in build/demo/, with the built programs
# first on PATH.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
bin=$(cd "$top/$build/bin" && pwd)
demo="$top/$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
for script in "$here"/demo-*.sh; do
  [ -f "$script" ] || continue
  echo "=== $(basename "$script" .sh | sed 's/^demo-//')"
  (cd "$demo" && PATH="$bin:$PATH" BIN="$bin" SAMPLES="$here" sh "$script")
done
