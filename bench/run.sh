#!/bin/sh
# Runs every benchmark script of this folder; each prints its own figures, and every figure
# that has a target on a line ending in "ok" or "MISS". The last line says how many targets
# were missed. The scripts get BIN (the programs), HELPERS (measure, make_input) and TARGETS
# (the shared functions); RUNS sets the paired runs per figure (at least 5).
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
bin=$(cd "$top/$build/bin" && pwd)
runs=${RUNS:-7}
[ "$runs" -ge 5 ] || runs=5
log=$(mktemp "${TMPDIR:-/tmp}/bench-run.XXXXXX")
trap 'rm -f "$log"' EXIT
for script in "$here"/bench-*.sh; do
  [ -f "$script" ] || continue
  echo "=== $(basename "$script" .sh | sed 's/^bench-//')"
  RUNS=$runs BIN="$bin" HELPERS="$top/$build/bench" TARGETS="$here/targets.sh" sh "$script" |
    tee -a "$log"
done
missed=$(grep -c ' MISS$' "$log" || true)
total=$(grep -cE ' (ok|MISS)$' "$log" || true)
echo "targets missed: $missed of $total"
