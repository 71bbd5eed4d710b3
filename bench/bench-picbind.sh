#!/bin/sh
# Adding a 256 MiB picture (half of it zero runs), plain and compressed, beside appending it
# with cat made durable the same way (cat >> && sync FILE), as an add makes its entry durable
# before it counts it; the compressed add with the last run's VELMORAK.$$$ in the folder, as it
# is after every compressing add. A new record (-n) beside dd conv=fsync of the picture and a
# sync of the folder, which a new name needs to be durable as -n makes it. What
# durability costs: cat >> with and without its sync. Then the peak memory of the same adds
# for a 1 KiB picture.
# RUNS paired runs (default 7) in turn, each after a sync; medians. BIG_SIZE in bytes.
set -eu
. "${TARGETS:?TARGETS must name bench/targets.sh}"
runs=${RUNS:-7}
size=${BIG_SIZE:-268435456}
work_folder picbind
"$HELPERS/make_input" "$size" 0.5 1 >big.pic
"$HELPERS/make_input" 1024 0.5 2 >small.pic
echo BASE | "$BIN/picbind" -n small.pic base.rec >/dev/null
cp base.rec rec
echo C | "$BIN/picbind" -ac big.pic rec >/dev/null

fresh='cp base.rec rec && cp base.rec c.rec && sync'
durable_cat='cat big.pic >>c.rec && exec sync c.rec'
plain=$(pair "$runs" "$fresh" "echo P | exec '$BIN/picbind' -a big.pic rec" "$fresh" "$durable_cat")
packed=$(pair "$runs" "$fresh" "echo C | exec '$BIN/picbind' -ac big.pic rec" "$fresh" \
  "$durable_cat")
gone='rm -f rec c.rec && sync'
new=$(pair "$runs" "$gone" "echo N | exec '$BIN/picbind' -n big.pic rec" "$gone" \
  'dd if=big.pic of=c.rec bs=1M conv=fsync status=none && exec sync .')
cost=$(pair "$runs" "$fresh" "$durable_cat" "$fresh" 'exec cat big.pic >>c.rec')
peak() { "$HELPERS/measure" 1 'cp base.rec rec' sh -c "echo X | exec '$BIN/picbind' $1 rec" |
  cut -d' ' -f2; }

mib=$((size / 1048576))
printf '  picbind -a  %.3f s   cat >> && sync %.3f s   (%s MiB picture, medians of %s pairs)\n' \
  "$(field "$plain" 1)" "$(field "$plain" 2)" "$mib" "$runs"
printf '  picbind -ac %.3f s   cat >> && sync %.3f s\n' "$(field "$packed" 1)" "$(field "$packed" 2)"
printf '  picbind -n  %.3f s   dd conv=fsync && sync . %.3f s\n' "$(field "$new" 1)" "$(field "$new" 2)"
printf '  durability: cat >> && sync %.3f s   cat >> alone %.3f s   (%.2fx)\n' \
  "$(field "$cost" 1)" "$(field "$cost" 2)" "$(field "$cost" 3)"
at_most "picbind -a / cat >> && sync" "$(field "$plain" 3)" 1.2
at_most "picbind -ac / cat >> && sync (temporary there)" "$(field "$packed" 3)" 1.5
at_most "picbind -n / dd conv=fsync && sync ." "$(field "$new" 3)" 1.2
flat "picbind -a peak, 1 KiB to $mib MiB" "$(peak '-a small.pic')" "$(peak '-a big.pic')"
flat "picbind -ac peak, 1 KiB to $mib MiB" "$(peak '-ac small.pic')" "$(peak '-ac big.pic')"
