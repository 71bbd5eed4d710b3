#!/bin/sh
# Unpacks the Windows download given as $1 into a folder of its own and uses it there as a
# Windows user would, under wine (WINEPREFIX as the caller set it): every file the zip should
# hold, --version of each program, and a real create, add and list in a folder of its own.
set -eu
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cmake -E tar xf "$zip"
top=$(basename "$zip" .zip)
[ -d "$top" ] || { echo "try-zip: $zip does not unpack into $top" >&2; exit 1; }
for file in picbind.exe tunebind.exe mapbind.exe numcast.exe tickprobe.exe rectool.exe \
  README.md copyright man/picbind.1.html man/tunebind.1.html man/mapbind.1.html \
  man/numcast.1.html man/tickprobe.1.html man/rectool.1.html man/velmorak-records.5.html; do
  [ -s "$top/$file" ] || { echo "try-zip: $zip holds no $file" >&2; exit 1; }
done
grep -q '<title>PICBIND(1)</title>' "$top/man/picbind.1.html" ||
  { echo "try-zip: man/picbind.1.html is no HTML page of picbind(1)" >&2; exit 1; }

export WINEDEBUG=-all
version=$(basename "$zip" -win64.zip | sed 's/^velmorak-tools-//')
for tool in picbind tunebind mapbind numcast tickprobe rectool; do
  got=$(wine "$top/$tool.exe" --version | tr -d '\r' | tail -n 1)
  [ "$got" = "$tool $version" ] || { echo "try-zip: $tool.exe --version said \"$got\"" >&2; exit 1; }
done

# A picture of 2 x 1 pixels, made into a record, added to, and listed by both tools.
mkdir data
printf '\002\000\001\000\007\011' >data/pic
cd data
echo HERO | wine "../$top/picbind.exe" -n pic IMAGES.REC >/dev/null
echo TOWN | wine "../$top/picbind.exe" -a pic IMAGES.REC >/dev/null
wine "../$top/picbind.exe" -l IMAGES.REC | tr -d '\r' | grep -q 'TOWN' ||
  { echo "try-zip: picbind.exe -l does not list the added picture" >&2; exit 1; }
wine "../$top/rectool.exe" list IMAGES.REC | tr -d '\r' | grep -q 'HERO' ||
  { echo "try-zip: rectool.exe list does not list the first picture" >&2; exit 1; }
wine "../$top/rectool.exe" check IMAGES.REC >/dev/null ||
  { echo "try-zip: rectool.exe check refuses the record" >&2; exit 1; }
echo "try-zip: $(basename "$zip") unpacks and runs under wine"
