#!/bin/sh
# Runs mandoc's lint on every page in this folder. The only notes let through are those about
# a cross reference to a page of this folder that is not installed yet (mandoc looks references
# up among the installed pages); any other note fails the run.
set -eu
here=$(cd "$(dirname "$0")" && pwd)

# Drops the notes about references to pages of this folder from mandoc's output on stdin.
drop_own_references() {
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    ref=$(printf '%s\n' "$line" | sed -n \
      -e 's/.*referenced manual not found: Xr \([^ ]*\) \([0-9]\).*/\1.\2/p' \
      -e 's/.*outdated mandoc.db lacks \([^(]*\)(\([0-9]\)) entry.*/\1.\2/p')
    if [ -n "$ref" ] && [ -f "$here/$ref" ]; then
      continue
    fi
    printf '%s\n' "$line"
  done
}

status=0
for page in "$here"/*.[1-9]; do
  notes=$(mandoc -T lint "$page" 2>&1 | drop_own_references)
  if [ -n "$notes" ]; then
    printf '%s\n' "$notes"
    status=1
  fi
done
[ "$status" -ne 0 ] || echo "mandoc -T lint: every page in $here is clean"
exit "$status"
