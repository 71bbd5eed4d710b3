#!/bin/sh
# NUMCAST on a 64 MiB random input, side by side in one run with
#  - xxd -i, which does the same job (a C array initialiser of the bytes), and
#  - dd writing as many bytes as NUMCAST's text, in blocks of NUMCAST's output block size:
#    the cost of the write alone, which no converter can go below.
# Each command runs RUNS times (default 5), the three in turn; the medians of wall time and
# of peak resident memory are printed, then the ratios.
set -eu
: "${BIN:?BIN must name the folder of the built programs}"
runs=${RUNS:-5}
block=131072
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-numcast.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# runstat OUT CMD...: runs CMD with its standard output into OUT and prints the wall seconds
# and the peak resident memory in KiB that the system accounted to it.
cat >"$work/runstat.c" <<'C'
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
int main(int argc, char **argv) {
  if (argc < 3)
    return 2;
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int null = open("/dev/null", O_WRONLY);
    if (out < 0 || null < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0)
      _exit(126);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid)
    return 1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double wall = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
  printf("%.4f %ld\n", wall, ru.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
C
cc -O2 -o "$work/runstat" "$work/runstat.c"

head -c 67108864 /dev/urandom >"$work/in.bin"
"$BIN/numcast" "$work/in.bin" "$work/out.txt" 16 2>/dev/null
text_bytes=$(wc -c <"$work/out.txt")
rm -f "$work/out.txt"

measure() { # name stdout-file command...
  name=$1
  shift
  "$work/runstat" "$@" >>"$work/$name.runs"
  rm -f "$work/out.txt" "$work/xxd.txt" "$work/dd.out"
}

i=0
while [ "$i" -lt "$runs" ]; do
  measure numcast /dev/null "$BIN/numcast" "$work/in.bin" "$work/out.txt" 16
  measure xxd "$work/xxd.txt" xxd -i "$work/in.bin"
  measure dd /dev/null dd if=/dev/zero of="$work/dd.out" bs=$block count="$text_bytes" iflag=count_bytes
  i=$((i + 1))
done

median() { # file column
  sort -n -k "$2" "$1" | awk -v c="$2" -v m=$(((runs + 1) / 2)) 'NR == m { print $c }'
}

echo "input 64 MiB random, text $text_bytes bytes, $runs runs each, medians"
printf '%-8s %10s %12s\n' command "wall s" "peak MiB"
for name in numcast xxd dd; do
  printf '%-8s %10s %12s\n' "$name" "$(median "$work/$name.runs" 1)" \
    "$(awk -v k="$(median "$work/$name.runs" 2)" 'BEGIN { printf "%.1f", k / 1024 }')"
done
awk -v n="$(median "$work/numcast.runs" 1)" -v x="$(median "$work/xxd.runs" 1)" \
  -v d="$(median "$work/dd.runs" 1)" 'BEGIN {
    printf "xxd -i / numcast  %.1fx faster (target at least 8x)\n", x / n
    printf "numcast / dd      %.2fx the time of the write alone (target at most 1.5x)\n", n / d
  }'
