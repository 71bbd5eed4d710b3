#!/bin/sh
# NUMCAST on a 64 MiB random input, side by side in one run with
#  - xxd -i, which does the same job (a C array initialiser of the bytes), and
#  - dd writing as many bytes as NUMCAST's text, in blocks of NUMCAST's output block size:
#    the cost of the write alone, which no converter can go below.
# Each command runs RUNS times (default 5), the three in turn; the medians of wall time and
# of peak resident memory are printed, then the ratios.
set -eu
: "${BIN:?BIN must name the folder of the built programs}"
runs=${RUNS:-5}
block=131072
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-numcast.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# measure (bench/measure.cpp) runs a command once and prints its wall seconds and the peak
# resident memory in KiB that the system accounted to it.
: "${HELPERS:?HELPERS must name the folder of the benchmark helpers}"

head -c 67108864 /dev/urandom >"$work/in.bin"
"$BIN/numcast" "$work/in.bin" "$work/out.txt" 16 2>/dev/null
text_bytes=$(wc -c <"$work/out.txt")
rm -f "$work/out.txt"

measure() { # name command...: the command's console and output texts go to its own files
  name=$1
  shift
  "$HELPERS/measure" 1 '' sh -c "$@" >>"$work/$name.runs"
  rm -f "$work/out.txt" "$work/xxd.txt" "$work/dd.out"
}

i=0
while [ "$i" -lt "$runs" ]; do
  measure numcast "exec '$BIN/numcast' '$work/in.bin' '$work/out.txt' 16 2>/dev/null"
  measure xxd "exec xxd -i '$work/in.bin' >'$work/xxd.txt'"
  measure dd "exec dd if=/dev/zero of='$work/dd.out' bs=$block count=$text_bytes iflag=count_bytes 2>/dev/null"
  i=$((i + 1))
done

median() { # file column
  sort -n -k "$2" "$1" | awk -v c="$2" -v m=$(((runs + 1) / 2)) 'NR == m { print $c }'
}

echo "input 64 MiB random, text $text_bytes bytes, $runs runs each, medians"
printf '%-8s %10s %12s\n' command "wall s" "peak MiB"
for name in numcast xxd dd; do
  printf '%-8s %10s %12s\n' "$name" "$(median "$work/$name.runs" 1)" \
    "$(awk -v k="$(median "$work/$name.runs" 2)" 'BEGIN { printf "%.1f", k / 1024 }')"
done
awk -v n="$(median "$work/numcast.runs" 1)" -v x="$(median "$work/xxd.runs" 1)" \
  -v d="$(median "$work/dd.runs" 1)" 'BEGIN {
    printf "xxd -i / numcast  %.1fx faster (target at least 8x)\n", x / n
    printf "numcast / dd      %.2fx the time of the write alone (target at most 1.5x)\n", n / d
  }'
