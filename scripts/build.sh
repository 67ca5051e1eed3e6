#!/bin/sh
# Installs what is missing, configures build/ and builds everything.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
nice cmake --build build -j"$(nproc)"
