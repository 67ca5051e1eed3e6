#!/bin/sh
# Soak run: the real monitor against ridewatch-sim in its hostile mode (floods, lines without
# end, random bytes, drops in mid-line, and in the last stretch refusal rounds with floods
# and drops) for SOAK_SECONDS (default 600). Prints the monitor's resident memory every
# minute; ends non-zero when the monitor dies or its resident memory grows more than
# SOAK_MAX_GROWTH_MIB (default 200) above the first minute's figure.
#
# The monitor runs on a private Xvfb display (its login dialog is typed into with xdotool),
# from a temporary program folder, so no running copy or build/bin file is touched.
# Needs Xvfb (xvfb) and xdotool (xdotool). RIDEWATCH_BUILD_DIR=<folder> skips the build.
set -eu
cd "$(dirname "$0")/.."
SECONDS_TOTAL=${SOAK_SECONDS:-600}
MAX_GROWTH_MIB=${SOAK_MAX_GROWTH_MIB:-200}

if [ -n "${RIDEWATCH_BUILD_DIR:-}" ]; then
    BIN=$(cd "$RIDEWATCH_BUILD_DIR" && pwd)/bin
else
    scripts/build.sh
    BIN=$PWD/build/bin
fi
for pair in Xvfb:xvfb xdotool:xdotool; do
    command -v "${pair%%:*}" >/dev/null 2>&1 || { echo "soak: missing ${pair%%:*}; install the Debian package ${pair#*:}" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ridewatch-soak.XXXXXX")
. scripts/session-kit.sh
MONITOR=""
trap session_cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "soak: FAIL: $1" >&2
    echo "--- monitor (last lines)" >&2; tail -n 20 "$WORK/monitor.log" >&2
    echo "--- simulator (last lines)" >&2; tail -n 20 "$WORK/sim.log" >&2
    exit 1
}
rss_kib() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$1/status" 2>/dev/null; }

session_start_x || fail "Xvfb did not start"
# Refusal rounds take the last stretch of the run (the final 90 s, or the last third).
REFUSE_AFTER=$((SECONDS_TOTAL - 90))
[ "$REFUSE_AFTER" -gt $((SECONDS_TOTAL * 2 / 3)) ] || REFUSE_AFTER=$((SECONDS_TOTAL * 2 / 3))
session_start_sim "$BIN/ridewatch-sim" --staff 30 --rate 1 --hostile --hostile-every 10 \
    --refuse-after "$REFUSE_AFTER" || fail "the simulator did not start"

session_start_monitor "$BIN/ridewatch" || fail "the monitor did not start"

wait_for 300 has_window '^로그인$' || fail "the login dialog did not show"
sleep 1
session_type_login
wait_for 100 sh -c "! xdotool search --onlyvisible --name '^로그인$' | grep -q ." || fail "the login was not admitted"
wait_for 300 grep -q '^conn ' "$WORK/sim.log" || fail "the monitor did not connect to the dispatch server"

echo "soak: ${SECONDS_TOTAL}s against the hostile simulator; refusal rounds from ${REFUSE_AFTER}s; bound +${MAX_GROWTH_MIB} MiB"
START=$(date +%s)
BASE=""
MINUTE=0
while :; do
    NOW=$(date +%s)
    ELAPSED=$((NOW - START))
    [ "$ELAPSED" -lt "$SECONDS_TOTAL" ] || break
    NEXT=$(( (MINUTE + 1) * 60 ))
    [ "$NEXT" -le "$SECONDS_TOTAL" ] || NEXT=$SECONDS_TOTAL
    while [ "$(($(date +%s) - START))" -lt "$NEXT" ]; do
        kill -0 "$MONITOR" 2>/dev/null || fail "the monitor died after $(($(date +%s) - START)) s"
        sleep 1
    done
    MINUTE=$((MINUTE + 1))
    RSS=$(rss_kib "$MONITOR")
    [ -n "$RSS" ] || fail "the monitor died after $(($(date +%s) - START)) s"
    [ -n "$BASE" ] || BASE=$RSS
    GROWTH=$(( (RSS - BASE) / 1024 ))
    ACTS=$(grep -c '^hostile:' "$WORK/sim.log" || true)
    CONNS=$(grep -c '^conn ' "$WORK/sim.log" || true)
    printf 'soak: %2d min  resident %6d KiB  (%+d MiB since minute 1)  hostile acts %d  connections %d\n' \
        "$MINUTE" "$RSS" "$GROWTH" "$ACTS" "$CONNS"
    [ "$GROWTH" -le "$MAX_GROWTH_MIB" ] || fail "resident memory grew by $GROWTH MiB"
done
kill -0 "$MONITOR" 2>/dev/null || fail "the monitor died at the end"
echo "soak: PASS: the monitor ran ${SECONDS_TOTAL}s; resident memory from $BASE KiB to $(rss_kib "$MONITOR") KiB"
