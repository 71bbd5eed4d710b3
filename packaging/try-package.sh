#!/bin/sh
# Installs the Debian package given as $1 with dpkg, uses each installed program by its bare
# name as a user would (usage text, --version, a real create, add and list in a folder of its
# own), finds a page with man -w, and removes the package again, also when a step fails.
# Refuses to run where the package, or any file of it, is there already: removing it then
# would take away what the machine had before.
set -eu
deb=$1
package=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
if ! dpkg-deb -f "$deb" Recommends | grep -qw bash-completion; then
  echo "try-package: $deb does not recommend bash-completion" >&2
  exit 1
fi

if dpkg-query -W -f '${Status}\n' "$package" 2>/dev/null | grep -q ' installed$'; then
  echo "try-package: $package is installed on this machine already; not touching it" >&2
  exit 1
fi

# dpkg would silently take over a file that no package owns, and dpkg -r would then delete it.
for path in $(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }'); do
  if [ -e "$path" ] || [ -L "$path" ]; then
    echo "try-package: $path exists on this machine already; not installing over it" >&2
    exit 1
  fi
done

work=$(mktemp -d)
installed=no
finish() {
  status=$?
  if [ "$installed" = yes ]; then
    dpkg -r "$package" >/dev/null && echo "removed $package"
    if [ -e /usr/bin/picbind ]; then
      echo "try-package: /usr/bin/picbind is still there after dpkg -r" >&2
      status=1
    fi
  fi
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "try-package: $*" >&2
  exit 1
}

dpkg -i "$deb"
installed=yes
programs=$(dpkg -L "$package" | sed -n 's|^/usr/bin/||p')
[ -n "$programs" ] || fail "$deb installs no program into /usr/bin"

for name in $programs; do
  [ "$(command -v "$name")" = "/usr/bin/$name" ] || fail "$name is not found as /usr/bin/$name"
done

# The usage text: without arguments, except tickprobe, which would start its ten-second wait.
usage_args() { if [ "$1" = tickprobe ]; then echo --help; fi; }
for name in $programs; do
  out=$(cd "$work" && "$name" $(usage_args "$name") 2>&1) || fail "$name usage: exit status $?"
  [ -n "$out" ] || fail "$name printed no usage text"
  echo "$name: usage text, $(printf '%s\n' "$out" | wc -l) lines"
done

cd "$work"
printf '\002\000\001\000\007\000' >pic
printf 'MOD' >tune.mod
printf 'RIFF' >beep.wav
printf '\001\000\001\000\011' >one.map
{ printf '\000\000\000\000\000\000\000'; } >none.til
echo ONE | picbind -n pic IMAGES.REC >/dev/null
echo TWO | picbind -ac pic IMAGES.REC >/dev/null
listing=$(picbind -l IMAGES.REC)
printf '%s\n' "$listing" | grep -q '^RECORD N:2   /CODE NAME:TWO$' || fail "picbind -l: $listing"
echo "picbind: created, added, listed"
tunebind -n tune.mod SOUNDS.REC >/dev/null
tunebind -w beep.wav SOUNDS.REC >/dev/null
[ "$(od -A n -t u1 -j 14 -N 2 SOUNDS.REC | tr -s ' ')" = " 1 1" ] || fail "tunebind: counts wrong"
echo "tunebind: created, added a melody and a sound"
mapbind -n none.til one.map MAPS.REC >/dev/null
mapbind -a none.til one.map MAPS.REC >/dev/null
[ "$(wc -c <MAPS.REC)" -eq $((25 + 2 * 11)) ] || fail "mapbind: MAPS.REC is $(wc -c <MAPS.REC) bytes"
echo "mapbind: created, added"
numcast pic pic.txt 3 >/dev/null 2>&1
[ "$(tr -d '\r' <pic.txt | tr '\n' ' ')" = "={ 2,0,1, 0,7,0, } " ] || fail "numcast: $(cat pic.txt)"
echo "numcast: converted"
if printf '%s\n' $programs | grep -qx rectool; then
  for rec in IMAGES.REC SOUNDS.REC MAPS.REC; do
    rectool check "$rec" || fail "rectool check $rec"
    rectool list "$rec" >/dev/null || fail "rectool list $rec"
  done
fi

page=$(man -w picbind) || fail "man -w picbind finds no page"
[ "$page" = /usr/share/man/man1/picbind.1.gz ] || fail "man -w picbind gives $page"
man -w 5 velmorak-records >/dev/null || fail "man -w 5 velmorak-records finds no page"
echo "man -w picbind: $page"

for name in $programs; do
  got=$(cd "$work" && "$name" --version) || fail "$name --version: exit status $?"
  # The record tools print their banner first; the version line is the last.
  last=$(printf '%s\n' "$got" | tail -n 1)
  [ "$last" = "$name $version" ] || fail "$name --version printed '$last', not '$name $version'"
  echo "$name --version: $last"
done
