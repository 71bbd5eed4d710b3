#!/bin/sh
# NUMCAST turns the 16-colour palette into a byte-list text, one row of four colours a line.
set -eu
. "$SAMPLES/shown.sh"
cp "$SAMPLES"/numcast/palette16.pal .
echo "numcast without parameters shows its usage:"
shown numcast
shown numcast palette16.pal palette16.txt 12
echo "palette16.txt has CR LF line ends:"
shown cat palette16.txt
