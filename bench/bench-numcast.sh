#!/bin/sh
# NUMCAST on a 64 MiB random input, 16 values a line, beside
#  - xxd -i, which does the same job (a C array initialiser of the bytes), and
#  - dd writing as many bytes as NUMCAST's text in blocks of NUMCAST's output block size:
#    the cost of the write alone, which no converter can go below.
# Every side writes over its own output of the run before, as a user's rerun does. RUNS
# paired runs (default 7) in turn, each after a sync; medians. Then the peak memory for a
# 1 KiB and the 64 MiB input.
set -eu
: "${BIN:?BIN must name the folder of the built programs}"
: "${HELPERS:?HELPERS must name the folder of the benchmark helpers}"
: "${TARGETS:?TARGETS must name bench/targets.sh}"
. "$TARGETS"
runs=${RUNS:-7}
block=131072
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-numcast.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
cd "$work"

head -c 67108864 /dev/urandom >in.bin
head -c 1024 /dev/urandom >small.bin
"$BIN/numcast" in.bin out.txt 16 2>/dev/null
text_bytes=$(wc -c <out.txt)

nc="exec '$BIN/numcast' in.bin out.txt 16 2>/dev/null"
by_dd=$(pair "$runs" sync "$nc" sync \
  "exec dd if=/dev/zero of=dd.out bs=$block count=$text_bytes iflag=count_bytes 2>/dev/null")
by_xxd=$(pair "$runs" sync "exec xxd -i in.bin >xxd.txt" sync "$nc")
peak() { "$HELPERS/measure" 1 '' sh -c "exec '$BIN/numcast' $1 out.txt 16 2>/dev/null" |
  cut -d' ' -f2; }

printf '  numcast %.3f s   dd %.3f s   xxd -i %.3f s   (64 MiB in, %s bytes out, medians of %s pairs)\n' \
  "$(field "$by_dd" 1)" "$(field "$by_dd" 2)" "$(field "$by_xxd" 1)" "$text_bytes" "$runs"
at_most "numcast / dd of the same size" "$(field "$by_dd" 3)" 1.3
at_least "xxd -i / numcast" "$(field "$by_xxd" 3)" 8
flat "numcast peak, 1 KiB to 64 MiB" "$(peak small.bin)" "$(peak in.bin)"
