#!/bin/sh
# rectool build beside cat: a record of 256 MiB of pictures (two plain, two zero-run) against
# cat of its sources into one durable file; 1,024 and 32,767 small pictures (time per entry);
# and the peak memory from 10 entries to 32,767 and from 1 KiB of data to 256 MiB.
# RUNS paired runs (default 7) in turn; medians.
set -eu
. "${TARGETS:?TARGETS must name bench/targets.sh}"
runs=${RUNS:-7}
work_folder rectool-build

# A manifest of image rows: "FILE COMPRESSED" per line on standard input.
manifest() {
  awk 'BEGIN { printf "{\"kind\": \"image\", \"files\": [" }
       { printf "%s{\"file\": \"%s\", \"kind\": \"picture\", \"code_name\": \"P%d\", \"compressed\": %s}",
                (NR > 1 ? "," : ""), $1, NR, $2 }
       END { print "]}" }'
}

"$HELPERS/make_input" 67108864 0.5 1 >p1.pic
"$HELPERS/make_input" 67108864 0.5 2 >p2.pic
"$HELPERS/make_input" 67108864 0.5 3 >p3.pic
"$HELPERS/make_input" 67108864 0.5 4 >p4.pic
printf 'p1.pic false\np2.pic false\np3.pic true\np4.pic true\n' | manifest >big.json
"$HELPERS/make_input" 700 0.5 5 >small.pic
printf 'small.pic true\n' | manifest >one.json
for n in 10 1024 32767; do
  seq 1 "$n" | sed 's/.*/small.pic true/' | manifest >"n$n.json"
done
"$BIN/rectool" build big.json -o check.rec >/dev/null
"$BIN/rectool" check check.rec >/dev/null
rm -f check.rec

big=$(pair "$runs" 'rm -f out.rec; sync' "exec '$BIN/rectool' build big.json -o out.rec" \
  'rm -f out.bin; sync' 'cat p1.pic p2.pic p3.pic p4.pic >out.bin && exec sync out.bin')
small=$(pair "$runs" 'rm -f out.rec' "exec '$BIN/rectool' build n1024.json -o out.rec" \
  'rm -f out.rec' "exec '$BIN/rectool' build n32767.json -o out.rec")
peak() { "$HELPERS/measure" 1 'rm -f out.rec' sh -c "exec '$BIN/rectool' build $1 -o out.rec" | cut -d' ' -f2; }

printf '  rectool build %.3f s   cat + sync %.3f s  (256 MiB: 2 plain, 2 zero-run pictures)\n' \
  "$(field "$big" 1)" "$(field "$big" 2)"
printf '  rectool build %.3f s for 1,024 small pictures, %.3f s for 32,767\n' \
  "$(field "$small" 1)" "$(field "$small" 2)"
at_most "rectool build / cat + sync, 256 MiB" "$(field "$big" 3)" 1.2
# Time per entry of 32,767 against 1,024: linear when about 1.
per_entry=$(awk -v a="$(field "$small" 1)" -v b="$(field "$small" 2)" \
  'BEGIN { printf "%.3f", (b / 32767) / (a / 1024) }')
at_most "rectool build time per entry, 32,767 / 1,024" "$per_entry" 1.5
flat "rectool build peak, 10 to 32,767 entries" "$(peak n10.json)" "$(peak n32767.json)"
flat "rectool build peak, 1 KiB to 256 MiB" "$(peak one.json)" "$(peak big.json)"
