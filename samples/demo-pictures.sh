#!/bin/sh
# rectool's picture road: a sample picture out to a PNG, a PNG into a picture file and added
# to the record, that entry out again, the record's font, a map drawn with its tiles, and a
# line of Hangul text in the record's own font.
set -eu
. "$SAMPLES/shown.sh"
pics="$SAMPLES/picbind"
typed PLATE picbind -n "$pics/plate.pic" PICTURES.REC >/dev/null
typed BALL picbind -ac "$pics/ball.pic" PICTURES.REC >/dev/null

shown rectool png PICTURES.REC PLATE --scale 2 -o plate.png
shown rectool png PICTURES.REC 2 -o ball.png
shown rectool import ball.png ball-again.pic
cmp "$pics/ball.pic" ball-again.pic && echo "ball.png imported back: the picture file byte for byte"

shown rectool import "$SAMPLES/rectool/sunset.png" sunset.pic --dither fs
typed SUNSET picbind -ac sunset.pic PICTURES.REC >/dev/null
shown rectool png PICTURES.REC SUNSET --scale 2 -o sunset-in-palette.png
shown rectool png PICTURES.REC --sheet
shown rectool png PICTURES.REC --font --scale 3

shown mapbind -n "$SAMPLES/mapbind/town.til" "$SAMPLES/mapbind/town.map" TOWN.REC >/dev/null
shown rectool png TOWN.REC 1

shown rectool text PICTURES.REC '안녕하세요 반갑습니다
다람쥐 헌 쳇바퀴에 타고파' --scale 3 --advance 9 -o hangul.png
