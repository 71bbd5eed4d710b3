#!/bin/sh
# Runs a Windows program of the cross build under wine. WINEPREFIX defaults to the prefix in
# the build folder (WINE_BUILD_DIR, else the folder above the program's), made on first use.
set -eu
program=$1
shift
if [ -z "${WINEPREFIX:-}" ]; then
  build=${WINE_BUILD_DIR:-$(cd "$(dirname "$program")/.." && pwd)}
  WINEPREFIX=$build/wine
fi
export WINEPREFIX
export WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Two runs that start at once must not both make the prefix.
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1 || true
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$program" "$@"
