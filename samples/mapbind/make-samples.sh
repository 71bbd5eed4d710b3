#!/bin/sh
# Makes the sample MAP and TILE files of the map tool's demonstration, as the KTZ Editor
# saves them: a town and a cave, each with a small tile set.
set -eu
cd "$(dirname "$0")"

byte() { printf "\\$(printf '%03o' "$1")"; }
le16() {
  byte $(($1 & 255))
  byte $((($1 >> 8) & 255))
}

# x, y, then one byte a place: wall (1) round the edge, a road (2) across the middle, floor (0).
make_map() {
  w=$1 h=$2
  le16 "$w"
  le16 "$h"
  j=0
  while [ "$j" -lt "$h" ]; do
    i=0
    while [ "$i" -lt "$w" ]; do
      if [ "$i" -eq 0 ] || [ "$j" -eq 0 ] || [ "$i" -eq $((w - 1)) ] || [ "$j" -eq $((h - 1)) ]; then
        byte 1
      elif [ "$j" -eq $((h / 2)) ]; then
        byte 2
      else
        byte 0
      fi
      i=$((i + 1))
    done
    j=$((j + 1))
  done
}

# x, y, tile count, one spare byte, then 256 bytes a tile: 16 x 16 pixels in colours of its own.
make_tiles() {
  n=$1
  le16 16
  le16 16
  le16 "$n"
  byte 90
  t=0
  while [ "$t" -lt "$n" ]; do
    p=0
    while [ "$p" -lt 256 ]; do
      byte $(((t * 16 + ((p / 16) ^ (p % 16))) & 255))
      p=$((p + 1))
    done
    t=$((t + 1))
  done
}

make_map 16 12 >town.map
make_tiles 4 >town.til
make_map 8 8 >cave.map
make_tiles 2 >cave.til
