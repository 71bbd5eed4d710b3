# rectool on 1 GiB record files beside cat: list of 1000 plain entries (only the heads are
# read), check of zero-run entries (every stream expanded), extraction of 256 MiB of zero-run
# pictures; and the peak memory of each for a 1 KiB record against a 1 GiB one.
set -eu
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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

measure() { "$HELPERS/measure" "$runs" "$1" sh -c "$2"; }
cat_packed=$(measure '' 'cat packed.rec >/dev/null')
list_plain=$(measure '' "$BIN/rectool list plain.rec")
check_packed=$(measure '' "$BIN/rectool check packed.rec")
cat_four=$(measure 'rm -f out.bin' 'cat big.pic big.pic big.pic big.pic >out.bin')
extract_four=$(measure 'rm -rf four.rec.d' "$BIN/rectool extract four.rec")
list_small=$(measure '' "$BIN/rectool list small.rec")
check_small=$(measure '' "$BIN/rectool check small.rec")
extract_small=$(measure 'rm -rf small.rec.d' "$BIN/rectool extract small.rec")
extract_big=$(measure 'rm -rf packed.rec.d' "$BIN/rectool extract packed.rec 1")

echo "$cat_packed $list_plain $check_packed $cat_four $extract_four $list_small $check_small" \
  "$extract_small $extract_big" | awk -v n="$copies" '{
  printf "%-46s %10s %10s %10s\n", "median of runs", "seconds", "x cat", "peak KiB"
  printf "%-46s %10.3f %10s %10d\n", "cat packed.rec > /dev/null (1 GiB)", $1, "1.00", $2
  printf "%-46s %10.3f %10s %10d\n", "rectool list, 1 GiB, 1000 plain entries", $3, "", $4
  printf "%-46s %10.3f %10.2f %10d\n", "rectool check, 1 GiB, " n " zero-run entries", $5, $5 / $1, $6
  printf "%-46s %10.3f %10s %10d\n", "cat 4 pictures > file (256 MiB)", $7, "1.00", $8
  printf "%-46s %10.3f %10.2f %10d\n", "rectool extract, 4 zero-run pictures (256 MiB)", $9, $9 / $7, $10
  printf "%-46s %10.3f %10s %10d\n", "rectool list, 1 KiB record", $11, "", $12
  printf "%-46s %10.3f %10s %10d\n", "rectool check, 1 KiB record", $13, "", $14
  printf "%-46s %10.3f %10s %10d\n", "rectool extract, 1 KiB record", $15, "", $16
  printf "%-46s %10.3f %10s %10d\n", "rectool extract, one 64 MiB picture of 1 GiB", $17, "", $18
  printf "peak memory, 1 GiB less 1 KiB: list %+d KiB, check %+d KiB, extract %+d KiB (goals: list 0.05 s, check and extract 2x cat, 1024 KiB)\n", $4 - $12, $6 - $14, $18 - $16
}'
