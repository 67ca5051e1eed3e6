#!/bin/sh
# Builds and starts the monitor.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
exec build/bin/ridewatch
