#!/bin/sh
# Adding a 256 MiB picture (half of it zero runs), plain and compressed, beside appending it
# with cat; the compressed add with the last run's VELMORAK.$$$ in the folder, as it is after
# every compressing add. Then the peak memory of the same adds for a 1 KiB picture.
# RUNS paired runs (default 7) in turn, each after a sync; medians. BIG_SIZE in bytes.
set -eu
: "${BIN:?BIN must name the folder of the built programs}"
: "${HELPERS:?HELPERS must name the folder of the benchmark helpers}"
: "${TARGETS:?TARGETS must name bench/targets.sh}"
. "$TARGETS"
runs=${RUNS:-7}
size=${BIG_SIZE:-268435456}
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-picbind.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
cd "$work"
"$HELPERS/make_input" "$size" 0.5 1 >big.pic
"$HELPERS/make_input" 1024 0.5 2 >small.pic
echo BASE | "$BIN/picbind" -n small.pic base.rec >/dev/null
cp base.rec rec
echo C | "$BIN/picbind" -ac big.pic rec >/dev/null

fresh='cp base.rec rec && cp base.rec c.rec && sync'
plain=$(pair "$runs" "$fresh" "echo P | exec '$BIN/picbind' -a big.pic rec" \
  "$fresh" 'exec cat big.pic >>c.rec')
packed=$(pair "$runs" "$fresh" "echo C | exec '$BIN/picbind' -ac big.pic rec" \
  "$fresh" 'exec cat big.pic >>c.rec')
peak() { "$HELPERS/measure" 1 'cp base.rec rec' sh -c "echo X | exec '$BIN/picbind' $1 rec" |
  cut -d' ' -f2; }

mib=$((size / 1048576))
printf '  picbind -a  %.3f s   cat >> %.3f s   (%s MiB picture, medians of %s pairs)\n' \
  "$(field "$plain" 1)" "$(field "$plain" 2)" "$mib" "$runs"
printf '  picbind -ac %.3f s   cat >> %.3f s\n' "$(field "$packed" 1)" "$(field "$packed" 2)"
at_most "picbind -a / cat >>" "$(field "$plain" 3)" 1.3
at_most "picbind -ac / cat >> (temporary file there)" "$(field "$packed" 3)" 1.5
flat "picbind -a peak, 1 KiB to $mib MiB" "$(peak '-a small.pic')" "$(peak '-a big.pic')"
flat "picbind -ac peak, 1 KiB to $mib MiB" "$(peak '-ac small.pic')" "$(peak '-ac big.pic')"
