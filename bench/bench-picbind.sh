# Adding a 256 MiB picture, plain and compressed (half of it zero runs), beside appending it
# with cat; and the peak memory of the same adds for a 1 KiB picture.
set -eu
runs=${RUNS:-5}
size=${BIG_SIZE:-268435456}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$HELPERS/make_input" "$size" 0.5 1 >big.pic
"$HELPERS/make_input" 1024 0.5 2 >small.pic
echo BASE | "$BIN/picbind" -n small.pic base.rec >/dev/null

fresh='cp base.rec rec'
measure() { "$HELPERS/measure" "$runs" "$fresh" sh -c "$1"; }
cat_big=$(measure 'cat big.pic >>rec')
plain_big=$(measure "echo P | $BIN/picbind -a big.pic rec >/dev/null")
packed_big=$(measure "echo C | $BIN/picbind -ac big.pic rec >/dev/null")
plain_small=$(measure "echo P | $BIN/picbind -a small.pic rec >/dev/null")
packed_small=$(measure "echo C | $BIN/picbind -ac small.pic rec >/dev/null")

echo "$cat_big $plain_big $packed_big $plain_small $packed_small" | awk -v mib="$((size / 1048576))" '{
  printf "%-34s %10s %10s %12s\n", "median of runs", "seconds", "x cat", "peak KiB"
  printf "%-34s %10.3f %10s %12d\n", "cat picture >> record (" mib " MiB)", $1, "1.00", $2
  printf "%-34s %10.3f %10.2f %12d\n", "picbind -a  (" mib " MiB)", $3, $3 / $1, $4
  printf "%-34s %10.3f %10.2f %12d\n", "picbind -ac (" mib " MiB)", $5, $5 / $1, $6
  printf "%-34s %10.3f %10s %12d\n", "picbind -a  (1 KiB)", $7, "", $8
  printf "%-34s %10.3f %10s %12d\n", "picbind -ac (1 KiB)", $9, "", $10
  printf "peak memory, %s MiB less 1 KiB: plain %+d KiB, compressed %+d KiB (targets: 1.3x, 3x, 1024 KiB)\n", mib, $4 - $8, $6 - $10
}'
