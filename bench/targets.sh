# Shared by the benchmark scripts: each figure that has a target is printed beside it on one
# line, ending in "ok" or "MISS"; run.sh counts those lines.

# at_most NAME RATIO TARGET: RATIO must not exceed TARGET.
at_most() {
  awk -v n="$1" -v r="$2" -v t="$3" 'BEGIN {
    printf "  %-44s %6.2fx  target at most %.2fx  %s\n", n, r, t, (r <= t ? "ok" : "MISS")
  }'
}

# at_least NAME RATIO TARGET: RATIO must reach TARGET.
at_least() {
  awk -v n="$1" -v r="$2" -v t="$3" 'BEGIN {
    printf "  %-44s %6.2fx  target at least %.2fx %s\n", n, r, t, (r >= t ? "ok" : "MISS")
  }'
}

# within_seconds NAME SECONDS TARGET: a run must take at most TARGET seconds.
within_seconds() {
  awk -v n="$1" -v r="$2" -v t="$3" 'BEGIN {
    printf "  %-44s %6.3fs  target at most %.3fs  %s\n", n, r, t, (r <= t ? "ok" : "MISS")
  }'
}

# flat NAME SMALL_KIB LARGE_KIB: peak memory may grow by at most 1 MiB from the small input to
# the large one.
flat() {
  awk -v n="$1" -v s="$2" -v l="$3" 'BEGIN {
    printf "  %-44s %+6d KiB (%d to %d)  target at most +1024 KiB  %s\n", n, l - s, s, l,
      (l - s <= 1024 ? "ok" : "MISS")
  }'
}

# pair RUNS 'SETUP_A' 'A' 'SETUP_B' 'B': "median_a median_b ratio peak_a peak_b" (measure.cpp).
pair() { "$HELPERS/measure" pair "$@"; }
field() { echo "$1" | cut -d' ' -f"$2"; }
