#!/bin/sh
# The map tool on the sample files: a new record file holding the town, then the cave added,
# then its entries as rectool lists them, and a refused run.
set -eu
. "$SAMPLES/shown.sh"
cp "$SAMPLES"/mapbind/town.map "$SAMPLES"/mapbind/town.til .
cp "$SAMPLES"/mapbind/cave.map "$SAMPLES"/mapbind/cave.til .

shown mapbind -n town.til town.map maps.rec
shown mapbind -a cave.til cave.map maps.rec

shown rectool list maps.rec

echo "a missing TILE file is refused, and maps.rec stays as it was:"
shown mapbind -a none.til cave.map maps.rec || echo "(exit status $?, maps.rec $(wc -c <maps.rec) bytes)"
