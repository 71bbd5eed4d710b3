# Image record file: a new file with one plain picture, two compressed ones, one more plain,
# then its listing.
set -eu
pics="$SAMPLES/picbind"
echo BALL | "$BIN/picbind" -n "$pics/ball.pic" IMAGES.REC
echo
echo BALL_PACK | "$BIN/picbind" -ac "$pics/ball.pic" IMAGES.REC
echo
echo PLATE | "$BIN/picbind" -ac "$pics/plate.pic" IMAGES.REC
echo
echo BARS | "$BIN/picbind" -a "$pics/bars.pic" IMAGES.REC
echo
"$BIN/picbind" -l IMAGES.REC
ls -l IMAGES.REC 'VELMORAK.$$$'
