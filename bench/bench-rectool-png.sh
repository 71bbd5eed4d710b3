#!/bin/sh
# rectool's picture commands beside ImageMagick's convert, in one run:
#  - import of a 2048 x 2048 photograph-like RGB PNG into the built-in palette, without and with
#    Floyd-Steinberg dithering, against convert -remap of the same palette: time, and the mean
#    CIELAB delta E against the source (per pixel without dithering, of 4 x 4 block averages
#    with it);
#  - export of a 2048 x 2048 picture entry to PNG, against convert of the same indexes;
#  - peak memory of png and import at 256 x 256 and at 2048 x 2048.
# The peer is ImageMagick (Debian's imagemagick), needed by this benchmark only; CONVERT names
# another convert. Without it rectool's own figures are printed alone.
set -eu
. "${TARGETS:?TARGETS must name bench/targets.sh}"
runs=${RUNS:-5}
side=${PHOTO_SIDE:-2048}
convert=${CONVERT:-convert}
work_folder rectool-png

peer=yes
if ! "$convert" -version 2>/dev/null | grep -q '^Version: ImageMagick'; then
  peer=
  echo "ImageMagick's convert is not installed: its figures are left out (apt-get install imagemagick)"
fi

"$HELPERS/make_photo" "$side" "$side" photo.png 1
"$HELPERS/make_photo" "$side" "$side" photo-interlaced.png 1 interlaced
"$HELPERS/make_photo" 256 256 small.png 2
# The palette as a picture of its 256 colours, for convert -remap.
printf '\000\001\001\000' >palette.pic
i=0
while [ $i -lt 256 ]; do printf "\\$(printf %03o $i)"; i=$((i + 1)); done >>palette.pic
"$BIN/rectool" png palette.pic --kind picture -o palette.png >/dev/null

measure() { "$HELPERS/measure" "$runs" '' sh -c "$1"; }
quality() { "$HELPERS/png_delta_e" photo.png "$1"; }
# A picture file as a PNG in the built-in palette, for the quality measure.
shown() { "$BIN/rectool" png "$1" --kind picture -o "$2" >/dev/null; }

ours_none=$(measure "$BIN/rectool import photo.png none.pic")
ours_interlaced=$(measure "$BIN/rectool import photo-interlaced.png interlaced.pic")
cmp -s none.pic interlaced.pic || echo "the interlaced photograph's picture DIFFERS from the uninterlaced one's"
ours_fs=$(measure "$BIN/rectool import photo.png fs.pic --dither fs")
shown none.pic none.png
shown fs.pic fs.png
q_none=$(quality none.png)
q_fs=$(quality fs.png)

# The export: the import's picture as an entry of an image record.
echo PHOTO | "$BIN/picbind" -n none.pic IMAGES.REC >/dev/null
ours_png=$(measure "$BIN/rectool png IMAGES.REC 1 -o entry.png")
"$BIN/rectool" import small.png small.pic >/dev/null
echo SMALL | "$BIN/picbind" -n small.pic SMALL.REC >/dev/null
small_png=$(measure "$BIN/rectool png SMALL.REC 1 -o small-entry.png")
small_import=$(measure "$BIN/rectool import small.png small2.pic --dither fs")

if [ -n "$peer" ]; then
  im_none=$(measure "$convert photo.png -dither None -remap palette.png im-none.png")
  im_fs=$(measure "$convert photo.png -dither FloydSteinberg -remap palette.png im-fs.png")
  qi_none=$(quality im-none.png)
  qi_fs=$(quality im-fs.png)
  im_png=$(measure "$convert entry.png im-entry.png")
else
  im_none="- -" im_fs="- -" qi_none="- -" qi_fs="- -" im_png="- -"
fi

echo "$ours_none $im_none $q_none $qi_none $ours_fs $im_fs $q_fs $qi_fs $ours_png $im_png" \
  "$small_png $small_import" | awk -v side="$side" '
function ratio(a, b) { return b == "-" ? "-" : sprintf("%.2f", a / b) }
{
  printf "%-42s %9s %9s %7s %12s %12s\n", "median of runs (" side " x " side ")", "rectool", "convert", "x", "rectool KiB", "convert KiB"
  printf "%-42s %9.3f %9s %7s %12d %12s\n", "import, no dithering: seconds", $1, $3, ratio($1, $3), $2, $4
  printf "%-42s %9.3f %9s %7s\n", "  mean delta E per pixel", $5, $7, ratio($5, $7)
  printf "%-42s %9.3f %9s %7s %12d %12s\n", "import, Floyd-Steinberg: seconds", $9, $11, ratio($9, $11), $10, $12
  printf "%-42s %9.3f %9s %7s\n", "  mean delta E of 4 x 4 block averages", $14, $16, ratio($14, $16)
  printf "%-42s %9.3f %9s %7s %12d %12s\n", "export of a picture entry: seconds", $17, $19, ratio($17, $19), $18, $20
  printf "peak memory, 256 x 256 against " side " x " side ": png %d KiB against %d KiB, import (fs) %d KiB against %d KiB\n", $22, $18, $24, $10
  printf "(targets: import time at most 1.0x convert, delta E no worse than convert'"'"'s, memory a small constant beyond the picture'"'"'s %d KiB)\n", side * side / 1024
}'

# first and second FIGURES: the fields of a "seconds peak" or "per-pixel block" pair; over A B:
# A / B.
first() { echo "$1" | cut -d' ' -f1; }
second() { echo "$1" | cut -d' ' -f2; }
over() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }
printf "%-42s %9.3f %9s %7s %12d\n" "import of it Adam7 interlaced: seconds" "$(first "$ours_interlaced")" - - \
  "$(second "$ours_interlaced")"
# The passes are read side by side, each from its own reader: less than two decodes.
at_most "interlaced import / uninterlaced" "$(over "$(first "$ours_interlaced")" "$(first "$ours_none")")" 1.5
if [ -n "$peer" ]; then
  at_most "import, no dithering / convert" "$(over "$(first "$ours_none")" "$(first "$im_none")")" 1.0
  at_most "import, Floyd-Steinberg / convert" "$(over "$(first "$ours_fs")" "$(first "$im_fs")")" 1.0
  at_most "delta E per pixel / convert's" "$(over "$(first "$q_none")" "$(first "$qi_none")")" 1.0
  at_most "delta E of 4 x 4 blocks, dithered / convert's" \
    "$(over "$(second "$q_fs")" "$(second "$qi_fs")")" 1.0
fi
