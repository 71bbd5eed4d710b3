#!/bin/sh
# The map tool on the sample files: a new record file holding the town, then the cave added,
# then the entries walked as the game finds them, and a refused run.
set -eu
. "$SAMPLES/shown.sh"
cp "$SAMPLES"/mapbind/town.map "$SAMPLES"/mapbind/town.til .
cp "$SAMPLES"/mapbind/cave.map "$SAMPLES"/mapbind/cave.til .

shown mapbind -n town.til town.map maps.rec
shown mapbind -a cave.til cave.map maps.rec

# One signed 16-bit little-endian field of the record file.
field() { od -A n -t d2 --endian=little -j "$1" -N 2 maps.rec | tr -d ' '; }

size=$(wc -c <maps.rec)
echo "maps.rec: $size bytes; signature:"
shown od -A d -c -N 25 maps.rec
at=25
n=0
while [ "$at" -lt "$size" ]; do
  n=$((n + 1))
  x=$(field "$at")
  y=$(field $((at + 2)))
  tile=$((at + 4 + x * y))
  count=$(field $((tile + 4)))
  echo "entry $n at $at: map $x x $y, tile block at $tile: tiles $(field "$tile") x $(field $((tile + 2))), $count of them"
  at=$((tile + 6 + count * 256))
done

echo "a missing TILE file is refused, and maps.rec stays as it was:"
shown mapbind -a none.til cave.map maps.rec || echo "(exit status $?, maps.rec $(wc -c <maps.rec) bytes)"
