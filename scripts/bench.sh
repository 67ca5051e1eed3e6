#!/bin/sh
# Builds and runs every benchmark program in build/bench.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
for b in build/bench/*; do
    [ -x "$b" ] && [ -f "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" "$@"
done
