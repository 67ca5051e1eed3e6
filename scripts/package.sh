#!/bin/sh
# Builds the shipped programs (no tests or benchmarks) and makes build/ridewatch_<version>_amd64.deb
# and build/ridewatch-<version>-linux-x86_64.tar.gz.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh rw_shipped
cd build
cpack
