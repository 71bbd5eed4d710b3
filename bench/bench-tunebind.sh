#!/bin/sh
# The sound tool beside the plain copies that bound its work:
#  - adding a large WAV (tunebind -w) against appending it with cat, made durable the same way
#    (cat >> && sync FILE);
#  - adding a MOD to a file with a large WAV section, which writes the whole file anew beside
#    the old one, makes it durable and renames it over (tunebind -a), against cp of the record
#    file to a new name and sync of it;
#  - peak memory of both for a 1 KiB and a large WAV, which must not differ with the size.
# Each pair of figures is RUNS paired runs (default 7) in turn, each after a sync so that no
# run pays for the writes of another; medians. Size in MiB: MIB (default 256).
set -eu
. "${TARGETS:?TARGETS must name bench/targets.sh}"
runs=${RUNS:-7}
mib=${MIB:-256}
work_folder tunebind

tb="$BIN/tunebind"
head -c 2172 /dev/urandom >tune.mod
head -c $((mib * 1048576)) /dev/urandom >big.wav
head -c 1024 /dev/urandom >small.wav
# Record files: one melody; one melody with a sound behind it.
"$tb" -n tune.mod base.rec >/dev/null
for size in big small; do
  cp base.rec "$size-wavs.rec"
  "$tb" -w "$size.wav" "$size-wavs.rec" >/dev/null
done

add=$(pair "$runs" 'cp base.rec t.rec && sync' "exec '$tb' -w big.wav t.rec" \
  'cp base.rec c.rec && sync' 'cat big.wav >>c.rec && exec sync c.rec')
insert=$(pair "$runs" 'cp big-wavs.rec t.rec && sync' "exec '$tb' -a tune.mod t.rec" \
  'rm -f c.rec && sync' 'cp big-wavs.rec c.rec && exec sync c.rec')
rm -f t.rec c.rec

peak() { # option record input
  cp "$2" t.rec
  "$HELPERS/measure" 1 '' "$tb" "$1" "$3" t.rec | cut -d' ' -f2
}

printf '  tunebind -w %.3f s   cat >> && sync %.3f s   (%s MiB WAV, medians of %s pairs)\n' \
  "$(field "$add" 1)" "$(field "$add" 2)" "$mib" "$runs"
printf '  tunebind -a %.3f s   cp && sync %.3f s   (MOD ahead of %s MiB of WAV)\n' \
  "$(field "$insert" 1)" "$(field "$insert" 2)" "$mib"
at_most "tunebind -w / cat >> && sync" "$(field "$add" 3)" 1.2
at_most "tunebind -a / cp && sync" "$(field "$insert" 3)" 1.2
flat "tunebind -w peak, 1 KiB to $mib MiB WAV" "$(peak -w base.rec small.wav)" \
  "$(peak -w base.rec big.wav)"
flat "tunebind -a peak, 1 KiB to $mib MiB of WAV" "$(peak -a small-wavs.rec tune.mod)" \
  "$(peak -a big-wavs.rec tune.mod)"
