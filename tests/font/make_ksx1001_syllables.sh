#!/bin/sh
# Prints the 2350 precomposed Hangul syllables of KS X 1001 in UTF-8, one EUC-KR row a line:
# they are the characters of EUC-KR rows 0xB0 to 0xC8, cells 0xA1 to 0xFE, decoded by iconv.
# ksx1001_syllables.txt beside this script was made by it:
#   sh tests/font/make_ksx1001_syllables.sh > tests/font/ksx1001_syllables.txt
set -e
row=176
while [ "$row" -le 200 ]; do
  cell=161
  while [ "$cell" -le 254 ]; do
    printf "\\$(printf %03o "$row")\\$(printf %03o "$cell")"
    cell=$((cell + 1))
  done
  printf '\n'
  row=$((row + 1))
done | iconv -f EUC-KR -t UTF-8
