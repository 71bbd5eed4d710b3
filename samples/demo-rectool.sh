#!/bin/sh
# The record files that the other demonstrations made, read back: each checked, listed and
# extracted, and each extracted picture compared with the sample it was added from.
set -eu
. "$SAMPLES/shown.sh"
shown rectool check IMAGES.REC SOUNDS.REC maps.rec
for rec in IMAGES.REC SOUNDS.REC maps.rec; do
  echo
  shown rectool list "$rec"
  shown rectool extract "$rec"
  echo "$rec.d: $(ls "$rec.d" | tr '\n' ' ')"
done
echo
for pic in ball plate bars; do
  for file in IMAGES.REC.d/*-"$(echo $pic | tr a-z A-Z)"*.pic; do
    cmp -s "$file" "$SAMPLES/picbind/$pic.pic" && echo "$file: same bytes as $pic.pic" ||
      echo "$file: DIFFERS from $pic.pic"
  done
done
echo
# Each record built again from its extracted folder, byte for byte the one the tools made.
for rec in IMAGES.REC SOUNDS.REC maps.rec; do
  shown rectool build "$rec.d/manifest.json" -o "$rec.d/again"
  cmp -s "$rec" "$rec.d/again" && echo "$rec.d/again: same bytes as $rec" ||
    echo "$rec.d/again: DIFFERS from $rec"
done
echo
# A catalogue page of the three records: open catalogue/index.html in a browser.
shown rectool html IMAGES.REC SOUNDS.REC maps.rec
