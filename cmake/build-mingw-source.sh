#!/bin/sh
# Builds a static library for the mingw-w64 cross build from a Debian source package
# (libpng, pugixml, libzstd):
#   sh cmake/build-mingw-source.sh BUILD_DIR PACKAGE NAME CMAKE_SUBDIR [CMAKE_ARGUMENT...]
# fetches the source of PACKAGE (bookworm, hashes checked by apt against the signed index)
# with an apt configuration of its own under BUILD_DIR/NAME-fetch, so that the system's
# sources stay as they are; unpacks it with Debian's patches applied (dpkg-source), configures
# its CMake project in CMAKE_SUBDIR (. for the top) with the arguments given, and installs it
# into BUILD_DIR/NAME. The last line it prints is that prefix. A finished prefix is kept: the
# next run neither fetches nor builds again. Nothing is written outside BUILD_DIR.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 4 ] || {
  echo "usage: sh cmake/build-mingw-source.sh BUILD_DIR PACKAGE NAME CMAKE_SUBDIR [ARG...]" >&2
  exit 2
}
mkdir -p "$1"
out=$(cd "$1" && pwd)
package=$2
name=$3
subdir=$4
shift 4
prefix=$out/$name

if [ -f "$prefix/.built" ]; then
  echo "$prefix"
  exit 0
fi
[ ! -e "$prefix" ] || {
  echo "$prefix: stands there but is not a finished $name build; remove it to build again" >&2
  exit 1
}

fetch=$out/$name-fetch
mkdir -p "$fetch/parts" "$fetch/lists/partial"
cat >"$fetch/parts/debian-source.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
apt_own() {
  apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$fetch/parts" \
    -o Dir::State::Lists="$fetch/lists" -o Dir::Cache="$fetch/cache" "$@"
}
# The work folder is this run's own; a run that fails leaves it for a look and the next run
# starts another.
work=$(mktemp -d "$out/$name-work.XXXXXX")
apt_own update >"$work/apt-update.log" 2>&1 || {
  cat "$work/apt-update.log" >&2
  echo "$name: the source index of Debian cannot be fetched" >&2
  exit 1
}
(cd "$work" && apt_own source --download-only "$package" >apt-source.log 2>&1) || {
  cat "$work/apt-source.log" >&2
  echo "$name: Debian's source package $package cannot be fetched" >&2
  exit 1
}
dsc=$(ls "$work"/"$package"_*.dsc | tail -n 1)
dpkg-source -x "$dsc" "$work/src" >"$work/unpack.log" 2>&1 || {
  cat "$work/unpack.log" >&2
  echo "$name: $dsc cannot be unpacked" >&2
  exit 1
}

cmake -S "$work/src/$subdir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$work/prefix" \
  "$@" >"$work/configure.log" 2>&1 || {
  cat "$work/configure.log" >&2
  echo "$name: the cross build cannot be configured" >&2
  exit 1
}
cmake --build "$work/build" -j "$(nproc)" --target install >"$work/build.log" 2>&1 || {
  cat "$work/build.log" >&2
  echo "$name: the cross build failed" >&2
  exit 1
}
basename "$dsc" .dsc >"$work/prefix/.built"
mv "$work/prefix" "$prefix"
rm -rf "$work"
echo "$prefix"
