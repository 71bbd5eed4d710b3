#!/bin/sh
# rectool import-map beside Tiled's own export of the same map to CSV: a 255 x 257 map (x * y
# = 65535, the largest a MAP file holds) over a sheet of 255 tiles, as rectool tiled wrote it.
# The peer is Debian's tiled, run headless; without it rectool's figure is printed alone.
set -eu
. "${TARGETS:?TARGETS must name bench/targets.sh}"
runs=${RUNS:-5}
work_folder rectool-tiled

# MAP file: x 255, y 257, then random tile numbers; TILE file: x 16, y 16, 255 tiles.
{ printf '\377\000\001\001'; "$HELPERS/make_input" 65535 0 7; } >big.map
{ printf '\020\000\020\000\377\000\000'; "$HELPERS/make_input" 65280 0 8; } >big.til
"$BIN/mapbind" -n big.til big.map maps.rec >/dev/null
"$BIN/rectool" tiled maps.rec 1 -o . >/dev/null

ours="$BIN/rectool import-map map-001.tmx out.map out.til"
if ! command -v tiled >/dev/null 2>&1; then
  echo "Tiled (Debian's tiled) is not installed: its figure is left out"
  figures=$("$HELPERS/measure" "$runs" '' sh -c "$ours")
  echo "import-map of 255 x 257 cells, 255 tiles: $(field "$figures" 1) s, $(field "$figures" 2) KiB"
  exit 0
fi
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work"
theirs="timeout 60 tiled --export-map csv map-001.tmx tiled.csv"
figures=$(pair "$runs" '' "$ours" '' "$theirs")
printf '%-44s %9s %9s %7s %12s %12s\n' "median of $runs runs (255 x 257, 255 tiles)" rectool tiled x \
  "rectool KiB" "tiled KiB"
printf '%-44s %9.3f %9.3f %7.2f %12d %12d\n' "import-map / tiled --export-map csv: seconds" \
  $(field "$figures" 1) $(field "$figures" 2) $(field "$figures" 3) $(field "$figures" 4) \
  $(field "$figures" 5)
at_most "import-map / tiled --export-map csv" "$(field "$figures" 3)" 2.0
