#!/bin/sh
# Writes the sample PNG of rectool's demonstration with the benchmark's picture generator:
#   sh make-samples.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"${1:-build}/bench/make_photo" 96 64 "$here/sunset.png" 5
