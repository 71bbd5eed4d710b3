#!/bin/sh
# rectool on 1 GiB record files beside cat: list of 1000 plain entries (only the heads are
# read), check of zero-run entries (every stream expanded), extraction of 256 MiB of zero-run
# pictures; and the peak memory of each for a 1 KiB record against a 1 GiB one.
# RUNS paired runs (default 7) in turn; medians.
set -eu
: "${BIN:?BIN must name the folder of the built programs}"
: "${HELPERS:?HELPERS must name the folder of the benchmark helpers}"
: "${TARGETS:?TARGETS must name bench/targets.sh}"
. "$TARGETS"
runs=${RUNS:-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-rectool.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
cd "$work"

# The image record head of a count (little-endian int), behind picbind's own head bytes.
head_with_count() {
  head -c 4378 base.rec
  printf "\\$(printf '%03o' $(($1 % 256)))\\$(printf '%03o' $(($1 / 256)))"
}
# One little-endian long.
le32() {
  printf "\\$(printf '%03o' $(($1 & 255)))\\$(printf '%03o' $((($1 >> 8) & 255)))"
  printf "\\$(printf '%03o' $((($1 >> 16) & 255)))\\$(printf '%03o' $((($1 >> 24) & 255)))"
}

"$HELPERS/make_input" 700 0.5 1 >small.pic
echo SMALL | "$BIN/picbind" -nc small.pic small.rec >/dev/null # 1 KiB or so
cp small.rec base.rec

# 1 GiB of 1000 plain entries, sparse: only the entry heads are written.
data=1073000
{ head_with_count 1000; } >plain.rec
at=4380
for n in $(seq 1 1000); do
  { le32 $((data + 11)); printf '\000PLAIN%04d' "$n"; } |
    dd of=plain.rec bs=1 seek="$at" conv=notrunc status=none
  at=$((at + 15 + data))
done
truncate -s "$at" plain.rec

# 1 GiB of zero-run entries: one 64 MiB picture (half of it in zero runs) compressed, its
# entry repeated.
"$HELPERS/make_input" 67108864 0.5 2 >big.pic
echo BIG | "$BIN/picbind" -nc big.pic one.rec >/dev/null
tail -c +4381 one.rec >entry.bin
entry=$(wc -c <entry.bin)
copies=$((1073741824 / entry))
{ head_with_count "$copies"; for n in $(seq 1 "$copies"); do cat entry.bin; done; } >packed.rec
# 256 MiB of pictures: four of them.
{ head_with_count 4; for n in 1 2 3 4; do cat entry.bin; done; } >four.rec
"$BIN/rectool" check plain.rec packed.rec four.rec small.rec >/dev/null

list=$(pair "$runs" '' "exec '$BIN/rectool' list plain.rec >/dev/null" '' 'exec cat small.rec >/dev/null')
check=$(pair "$runs" '' "exec '$BIN/rectool' check packed.rec >/dev/null" '' 'exec cat packed.rec >/dev/null')
extract=$(pair "$runs" 'rm -rf four.rec.d' "exec '$BIN/rectool' extract four.rec >/dev/null" \
  'rm -f out.bin' 'exec cat big.pic big.pic big.pic big.pic >out.bin')
peak() { "$HELPERS/measure" 1 "$1" sh -c "exec '$BIN/rectool' $2 >/dev/null" | cut -d' ' -f2; }

printf '  rectool list   %.3f s  (1 GiB, 1000 plain entries, medians of %s runs)\n' "$(field "$list" 1)" "$runs"
printf '  rectool check  %.3f s   cat %.3f s  (1 GiB, %s zero-run entries)\n' \
  "$(field "$check" 1)" "$(field "$check" 2)" "$copies"
printf '  rectool extract %.3f s  cat %.3f s  (4 zero-run pictures, 256 MiB)\n' \
  "$(field "$extract" 1)" "$(field "$extract" 2)"
within_seconds "rectool list of 1 GiB, 1000 entries" "$(field "$list" 1)" 0.05
at_most "rectool check / cat, 1 GiB of zero-run entries" "$(field "$check" 3)" 2
at_most "rectool extract / cat, 256 MiB of pictures" "$(field "$extract" 3)" 2
flat "rectool list peak, 1 KiB to 1 GiB" "$(peak '' 'list small.rec')" "$(peak '' 'list plain.rec')"
flat "rectool check peak, 1 KiB to 1 GiB" "$(peak '' 'check small.rec')" "$(peak '' 'check packed.rec')"
flat "rectool extract peak, 1 KiB to 1 GiB" "$(peak 'rm -rf small.rec.d' 'extract small.rec')" \
  "$(peak 'rm -rf packed.rec.d' 'extract packed.rec 1')"
