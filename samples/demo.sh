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
# The reader goes last: it checks, lists and extracts what the others made.
for script in $(ls "$here"/demo-*.sh | grep -v '/demo-rectool.sh$') "$here"/demo-rectool.sh; do
  [ -f "$script" ] || continue
  echo "=== $(basename "$script" .sh | sed 's/^demo-//')"
  (cd "$demo" && PATH="$bin:$PATH" BIN="$bin" SAMPLES="$here" sh "$script")
done
