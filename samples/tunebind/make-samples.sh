#!/bin/sh
# Writes the sound tool's sample inputs into the folder given (default: this one):
#   tune.mod   a four-channel module in the common 31-sample "M.K." layout: one pattern that
#              plays a square-wave sample up and down a C major chord;
#   beep.wav, click.wav, chime.wav   short 8-bit mono PCM sounds at 11025 Hz.
# The tool stores them byte for byte; their layouts only make them real files to play.
set -eu
out=${1:-$(dirname "$0")}

byte() { printf "\\$(printf '%03o' "$1")"; }
le16() { byte $(($1 & 255)); byte $(($1 >> 8 & 255)); }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
be16() { byte $(($1 >> 8 & 255)); byte $(($1 & 255)); }
zeros() { head -c "$1" /dev/zero; }
# A text field of fixed width, padded with zero bytes.
field() { printf '%s' "$1"; zeros $(($2 - ${#1})); }

sample_words=32 # the square wave: 64 signed bytes

mod_sample_headers() {
  # name, length in words, finetune, volume, repeat start and length in words
  field "square" 22; be16 $sample_words; byte 0; byte 64; be16 0; be16 $sample_words
  i=2
  while [ $i -le 31 ]; do
    zeros 22; be16 0; byte 0; byte 0; be16 0; be16 1
    i=$((i + 1))
  done
}

# One note cell: sample 1 at the given Amiga period, no effect.
mod_note() { byte $(($1 >> 8)); byte $(($1 & 255)); byte 16; byte 0; }

mod_pattern() {
  row=0
  while [ $row -lt 64 ]; do
    if [ $((row % 4)) -eq 0 ]; then
      case $((row / 4 % 8)) in
      0 | 6) mod_note 428 ;; 1 | 5) mod_note 339 ;; 2 | 4) mod_note 285 ;; *) mod_note 214 ;;
      esac
    else
      zeros 4
    fi
    zeros 12 # channels 2 to 4 rest
    row=$((row + 1))
  done
}

write_mod() {
  field "velmorak demo" 20
  mod_sample_headers
  byte 1; byte 127 # song length, restart position
  zeros 128        # order table: pattern 0 only
  printf 'M.K.'
  mod_pattern
  i=0
  while [ $i -lt $((sample_words * 2)) ]; do
    if [ $i -lt $sample_words ]; then byte 64; else byte 192; fi
    i=$((i + 1))
  done
}

# write_wav SAMPLES PERIOD DECAY: an unsigned 8-bit square wave of PERIOD samples whose
# swing shrinks by one step every DECAY samples.
write_wav() {
  n=$1 period=$2 decay=$3
  printf 'RIFF'; le32 $((36 + n)); printf 'WAVEfmt '
  le32 16; le16 1; le16 1; le32 11025; le32 11025; le16 1; le16 8
  printf 'data'; le32 "$n"
  i=0 swing=100
  while [ $i -lt "$n" ]; do
    if [ $((i % period * 2)) -lt "$period" ]; then byte $((128 + swing)); else byte $((128 - swing)); fi
    i=$((i + 1))
    if [ $((i % decay)) -eq 0 ] && [ $swing -gt 0 ]; then swing=$((swing - 1)); fi
  done
}

write_mod >"$out/tune.mod"
write_wav 1200 12 12 >"$out/beep.wav"
write_wav 300 4 3 >"$out/click.wav"
write_wav 2000 20 20 >"$out/chime.wav"
