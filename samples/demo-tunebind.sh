#!/bin/sh
# Builds a sound record file from the samples: the melody first (n), then the sounds (w); then
# one more melody, which goes in ahead of the sounds. rectool lists what the file holds.
set -eu
in="$SAMPLES/tunebind"
rec=SOUNDS.REC

step() {
  echo "\$ tunebind $1 $(basename "$2") $rec"
  "$BIN/tunebind" "$1" "$2" "$rec"
}

show() { "$BIN/rectool" list "$rec"; }

step -n "$in/tune.mod"
for sound in beep click chime; do
  step -w "$in/$sound.wav"
done
show

echo
echo "A melody added after the sounds goes in ahead of them:"
step -a "$in/tune.mod"
show
