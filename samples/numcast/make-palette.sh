#!/bin/sh
# Writes palette16.pal: the 16 text-mode colours as 6-bit VGA DAC values, three bytes
# (red, green, blue) a colour, 48 bytes in all.
set -eu
out=${1:-palette16.pal}
: >"$out"
for v in 0 0 0  0 0 42  0 42 0  0 42 42  42 0 0  42 0 42  42 21 0  42 42 42 \
         21 21 21  21 21 63  21 63 21  21 63 63  63 21 21  63 21 63  63 63 21  63 63 63; do
  printf "\\$(printf %o "$v")" >>"$out"
done
