#!/bin/sh
# Builds a sound record file from the samples: the melody first (n), then the sounds (w); then
# one more melody, which goes in ahead of the sounds. Shows what the file holds afterwards.
set -eu
. "$SAMPLES/shown.sh"
cp "$SAMPLES"/tunebind/tune.mod "$SAMPLES"/tunebind/*.wav .
in=.
rec=SOUNDS.REC

step() {
  shown tunebind "$1" "$2" "$rec"
}

# Byte at offset $2 of file $1, and the little-endian long there.
u8() { od -A n -t u1 -j "$2" -N 1 "$1" | tr -d ' '; }
long() {
  set -- $(od -A n -t u1 -j "$2" -N 4 "$1")
  echo $(($1 + $2 * 256 + $3 * 65536 + $4 * 16777216))
}

# Walks the entries of one section and compares each with the input it came from.
walk() {
  kind=$1 at=$2 end=$3
  shift 3
  for name in "$@"; do
    len=$(long $rec "$at")
    if tail -c +$((at + 5)) $rec | head -c "$len" | cmp -s - "$in/$name"; then same="same bytes as $name"; else same="DIFFERS from $name"; fi
    echo "  $kind at offset $at: $len bytes, $same"
    at=$((at + 4 + len))
  done
  [ "$at" -eq "$end" ] && echo "  section ends at $end as it should" || echo "  section ends at $at, not $end"
}

size() { wc -c <"$1" | tr -d ' '; }

show() {
  mods=$(u8 $rec 14) wavs=$(u8 $rec 15) wavpos=$(long $rec 16)
  echo "$rec: $(size $rec) bytes, $mods melodies, $wavs sounds, sounds start at $wavpos"
  shown od -A d -t x1 -N 20 $rec
}

step -n tune.mod
for sound in beep click chime; do
  step -w "$sound.wav"
done
show
walk melody 20 "$(long $rec 16)" tune.mod
walk sound "$(long $rec 16)" "$(size $rec)" beep.wav click.wav chime.wav

echo
echo "A melody added after the sounds goes in ahead of them:"
step -a tune.mod
show
walk melody 20 "$(long $rec 16)" tune.mod tune.mod
walk sound "$(long $rec 16)" "$(size $rec)" beep.wav click.wav chime.wav
