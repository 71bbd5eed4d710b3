#!/bin/sh
# NUMCAST turns the 16-colour palette into a byte-list text, one row of four colours a line.
set -eu
echo "--- numcast without parameters shows its usage"
"$BIN/numcast"
echo "--- numcast palette16.pal palette16.txt 12"
"$BIN/numcast" "$SAMPLES/numcast/palette16.pal" palette16.txt 12
echo "--- palette16.txt (CR LF line ends)"
cat palette16.txt
