#!/bin/sh
# The sound tool beside the plain copies that bound its work, in one run:
#  - adding a large WAV (tunebind -w) against appending it with cat;
#  - adding a MOD to a file with a large WAV section, which writes the whole file anew beside
#    the old one and renames it over (tunebind -a), against cp of the record file, both to a
#    new file and over an earlier copy (cp then frees the old blocks, as the rename does);
#  - peak memory of both at two sizes, which must not differ with the size.
# Figures are medians over RUNS rounds (default 5); in each round the commands run back to
# back, each after a sync so that none pays for the writes of another, and the ratios are
# taken round by round. Sizes in MiB: MIB (default 256) and SMALL_MIB (default 16).
set -eu
: "${BIN:?BIN must name the folder of the built programs}"
runs=${RUNS:-5}
mib=${MIB:-256}
small_mib=${SMALL_MIB:-16}
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-tunebind.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# measure (bench/measure.cpp) runs a command once with its output thrown away and prints its
# wall seconds and peak KiB.
: "${HELPERS:?HELPERS must name the folder of the benchmark helpers}"
measure() { "$HELPERS/measure" 1 '' "$@"; }
seconds() { sync && measure "$@" | cut -d' ' -f1; }
peak_kib() { measure "$@" | cut -d' ' -f2; }

tb="$BIN/tunebind"
head -c 2172 /dev/urandom >"$work/tune.mod"
head -c $((mib * 1048576)) /dev/urandom >"$work/big.wav"
head -c $((small_mib * 1048576)) /dev/urandom >"$work/small.wav"
# Record files: one melody; one melody with a large sound behind it.
"$tb" -n "$work/tune.mod" "$work/base.rec" >/dev/null
for size in big small; do
  cp "$work/base.rec" "$work/$size-wavs.rec"
  "$tb" -w "$work/$size.wav" "$work/$size-wavs.rec" >/dev/null
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f\n", a / b }'; }

i=0
while [ $i -lt "$runs" ]; do
  cp "$work/base.rec" "$work/t.rec"
  cp "$work/base.rec" "$work/c.rec"
  add=$(seconds "$tb" -w "$work/big.wav" "$work/t.rec")
  cat=$(seconds sh -c 'exec cat "$1" >>"$2"' sh "$work/big.wav" "$work/c.rec")

  cp "$work/big-wavs.rec" "$work/t.rec"
  rm -f "$work/c.rec"
  insert=$(seconds "$tb" -a "$work/tune.mod" "$work/t.rec")
  cp_new=$(seconds cp "$work/big-wavs.rec" "$work/c.rec")
  cp_over=$(seconds cp "$work/big-wavs.rec" "$work/c.rec")

  echo "$add" >>"$work/add"
  echo "$cat" >>"$work/cat"
  ratio "$add" "$cat" >>"$work/add-cat"
  echo "$insert" >>"$work/insert"
  echo "$cp_new" >>"$work/cp-new"
  echo "$cp_over" >>"$work/cp-over"
  ratio "$insert" "$cp_new" >>"$work/insert-new"
  ratio "$insert" "$cp_over" >>"$work/insert-over"
  i=$((i + 1))
done
rm -f "$work/t.rec" "$work/c.rec"

echo "add a $mib MiB WAV (medians of $runs)"
printf '  tunebind -w %.3f s   cat >> %.3f s   ratio %.2f (target at most 1.3)\n' \
  "$(median "$work/add")" "$(median "$work/cat")" "$(median "$work/add-cat")"
echo "add a MOD ahead of a $mib MiB WAV section (medians of $runs)"
printf '  tunebind -a %.3f s   cp to a new file %.3f s   ratio %.2f (target at most 1.5)\n' \
  "$(median "$work/insert")" "$(median "$work/cp-new")" "$(median "$work/insert-new")"
printf '  tunebind -a %.3f s   cp over a copy   %.3f s   ratio %.2f (target at most 1.5)\n' \
  "$(median "$work/insert")" "$(median "$work/cp-over")" "$(median "$work/insert-over")"

peak() {
  cp "$work/$2" "$work/t.rec"
  peak_kib "$tb" "$1" "$work/$3" "$work/t.rec"
}
echo "peak memory, KiB"
echo "  tunebind -w: $small_mib MiB WAV $(peak -w base.rec small.wav), $mib MiB WAV $(peak -w base.rec big.wav)"
echo "  tunebind -a: $small_mib MiB WAV section $(peak -a small-wavs.rec tune.mod)," \
  "$mib MiB WAV section $(peak -a big-wavs.rec tune.mod)"
