#!/bin/sh
# rectool html on image records of 1,000 and 4,000 pictures of 64 x 64 (half of them
# zero-run): the time grows with the entries and no faster, and the peak memory stays flat.
# RUNS paired runs (default 7) in turn; medians.
set -eu
. "${TARGETS:?TARGETS must name bench/targets.sh}"
runs=${RUNS:-7}
work_folder rectool-html

# The image record head of a count (little-endian int), behind picbind's own head bytes.
head_with_count() {
  head -c 4378 one.rec
  printf "\\$(printf '%03o' $(($1 % 256)))\\$(printf '%03o' $(($1 / 256)))"
}

{ printf '\100\000\100\000'; "$HELPERS/make_input" 4096 0.5 3; } >pic.pic
echo PLAIN | "$BIN/picbind" -n pic.pic one.rec >/dev/null
echo PACKED | "$BIN/picbind" -ac pic.pic one.rec >/dev/null
tail -c +4381 one.rec >pair.bin # one plain entry and one zero-run entry
for n in 1000 4000; do
  { head_with_count "$n"; for i in $(seq 1 $((n / 2))); do cat pair.bin; done; } >"p$n.rec"
done
"$BIN/rectool" check p1000.rec p4000.rec >/dev/null

times=$(pair "$runs" 'rm -rf a' "exec '$BIN/rectool' html p1000.rec -o a >/dev/null" \
  'rm -rf b' "exec '$BIN/rectool' html p4000.rec -o b >/dev/null")
printf '  rectool html  %.3f s (1,000 pictures)  %.3f s (4,000)  peak %d KiB and %d KiB\n' \
  "$(field "$times" 1)" "$(field "$times" 2)" "$(field "$times" 4)" "$(field "$times" 5)"
ratio=$(awk -v a="$(field "$times" 1)" -v b="$(field "$times" 2)" 'BEGIN { print b / a }')
at_most "rectool html, 4x the pictures" "$ratio" 4.6
flat "rectool html peak, 1,000 to 4,000 pictures" "$(field "$times" 4)" "$(field "$times" 5)"
