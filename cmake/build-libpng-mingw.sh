#!/bin/sh
# Builds a static libpng for the mingw-w64 cross build from Debian's source package:
#   sh cmake/build-libpng-mingw.sh BUILD_DIR
# fetches the source of libpng1.6 (bookworm, hashes checked by apt against the signed index)
# with an apt configuration of its own under BUILD_DIR/libpng-fetch, so that the system's
# sources stay as they are; unpacks it with Debian's patches applied (dpkg-source), builds it
# against the static zlib of libz-mingw-w64-dev, and installs it into BUILD_DIR/libpng. The
# last line it prints is that prefix. A finished prefix is kept: the next run neither fetches
# nor builds again. Nothing is written outside BUILD_DIR.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 1 ] || {
  echo "usage: sh cmake/build-libpng-mingw.sh BUILD_DIR" >&2
  exit 2
}
mkdir -p "$1"
out=$(cd "$1" && pwd)
prefix=$out/libpng
triple=x86_64-w64-mingw32
zlib=/usr/$triple/lib/libz.a

if [ -f "$prefix/.built" ]; then
  echo "$prefix"
  exit 0
fi
[ ! -e "$prefix" ] || {
  echo "$prefix: stands there but is not a finished libpng build; remove it to build again" >&2
  exit 1
}
[ -f "$zlib" ] || {
  echo "$zlib: not found (the Debian package libz-mingw-w64-dev has it)" >&2
  exit 1
}

fetch=$out/libpng-fetch
mkdir -p "$fetch/parts" "$fetch/lists/partial"
cat >"$fetch/parts/debian-source.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_own() {
  apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$fetch/parts" \
    -o Dir::State::Lists="$fetch/lists" -o Dir::Cache="$fetch/cache" "$@"
}
# The work folder is this run's own; a run that fails leaves it for a look and the next run
# starts another.
work=$(mktemp -d "$out/libpng-work.XXXXXX")
apt_own update >"$work/apt-update.log" 2>&1 || {
  cat "$work/apt-update.log" >&2
  echo "libpng: the source index of Debian cannot be fetched" >&2
  exit 1
}
(cd "$work" && apt_own source --download-only libpng1.6 >apt-source.log 2>&1) || {
  cat "$work/apt-source.log" >&2
  echo "libpng: Debian's source package libpng1.6 cannot be fetched" >&2
  exit 1
}
dsc=$(ls "$work"/libpng1.6_*.dsc)
dpkg-source -x "$dsc" "$work/src" >"$work/unpack.log" 2>&1 || {
  cat "$work/unpack.log" >&2
  echo "libpng: $dsc cannot be unpacked" >&2
  exit 1
}

cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$work/prefix" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_LIBRARY="$zlib" -DZLIB_INCLUDE_DIR="/usr/$triple/include" \
  -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON >"$work/configure.log" 2>&1 || {
  cat "$work/configure.log" >&2
  echo "libpng: the cross build cannot be configured" >&2
  exit 1
}
cmake --build "$work/build" -j "$(nproc)" --target install >"$work/build.log" 2>&1 || {
  cat "$work/build.log" >&2
  echo "libpng: the cross build failed" >&2
  exit 1
}
basename "$dsc" .dsc >"$work/prefix/.built"
mv "$work/prefix" "$prefix"
rm -rf "$work"
echo "$prefix"
