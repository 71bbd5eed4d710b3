#!/bin/sh
# Builds a sound record file from the samples: the melody first (n), then the sounds (w); then
# one more melody, which goes in ahead of the sounds. rectool lists what the file holds.
set -eu
. "$SAMPLES/shown.sh"
cp "$SAMPLES"/tunebind/tune.mod "$SAMPLES"/tunebind/*.wav .
in=.
rec=SOUNDS.REC

step() {
  shown tunebind "$1" "$2" "$rec"
}

show() { shown rectool list "$rec"; }

step -n tune.mod
for sound in beep click chime; do
  step -w "$sound.wav"
done
show

echo
echo "A melody added after the sounds goes in ahead of them:"
step -a tune.mod
show
