#!/bin/sh
# Installs what is missing, configures build/ and builds the named targets (everything when
# none is named).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ "$#" -gt 0 ]; then
    nice cmake --build build -j"$(nproc)" --target "$@"
else
    nice cmake --build build -j"$(nproc)"
fi
