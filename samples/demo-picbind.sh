# Image record file: a new file with one plain picture, two compressed ones, one more plain,
# then its listing.
set -eu
. "$SAMPLES/shown.sh"
cp "$SAMPLES"/picbind/ball.pic "$SAMPLES"/picbind/plate.pic "$SAMPLES"/picbind/bars.pic .
typed BALL picbind -n ball.pic IMAGES.REC
echo
typed BALL_PACK picbind -ac ball.pic IMAGES.REC
echo
typed PLATE picbind -ac plate.pic IMAGES.REC
echo
typed BARS picbind -a bars.pic IMAGES.REC
echo
shown picbind -l IMAGES.REC
shown ls -l IMAGES.REC 'VELMORAK.$$$'
