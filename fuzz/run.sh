#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS (60 by default) from
# its seed corpus. Fails on any crash, leak or sanitizer report. Prints the executions of each
# target and adds them to the figures log of the reliability tests.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build="$top/build-fuzz"
seconds=${FUZZ_SECONDS:-60}
figures=${FIGURES:-$top/build/reliability-figures.log}

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DFUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=$(sed -n 's/^add_fuzz_target(\([a-z_]*\).*/\1/p' "$here/CMakeLists.txt")
cmake --build "$build" -j "$(nproc)" --target $targets

for target in $targets; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  cp "$here/corpus/$target"/* "$corpus"/ 2>/dev/null || true
  log="$build/$target.log"
  if ! (cd "$build" && "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
          -detect_leaks=1 "$corpus" >"$log" 2>&1); then
    tail -n 40 "$log"
    echo "fuzz: $target failed; see $log" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "fuzz: $target ran $runs inputs in ${seconds}s, no failure"
  mkdir -p "$(dirname "$figures")"
  echo "fuzz_executions_$target $runs" >>"$figures"
done
