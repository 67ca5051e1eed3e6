#!/bin/sh
# Soak run: the real monitor against ridewatch-sim in its hostile mode (floods, thousands of
# customer markers of 64 KB of quotation marks, lines without end, tens of thousands of staff
# members never seen before, random bytes, drops in mid-line, and in the last stretch refusal
# rounds with floods and drops) for SOAK_SECONDS (default 600).
#
# Memory is the resident memory (VmRSS) of the monitor and of its browser processes (every
# process below it: the QtWebEngineProcess renderer, GPU and utility processes), read every
# few seconds and printed every minute. The run ends non-zero when the monitor dies, when its
# own resident memory grows more than SOAK_MAX_GROWTH_MIB (default 200) above the first
# minute's figure, or when the monitor and its browser processes together ever hold more than
# SOAK_MAX_TOTAL_MIB (default 1664).
#
# The monitor runs with max_staff=SOAK_MAX_STAFF (default 20000), which the simulator's
# newcomers pass within the first minutes: it must say so on standard error once, and its
# memory must level off once the list is full.
#
# The monitor runs on a private Xvfb display (its login dialog is typed into with xdotool),
# from a temporary program folder, so no running copy or build/bin file is touched.
# Needs Xvfb (xvfb) and xdotool (xdotool). RIDEWATCH_BUILD_DIR=<folder> skips the build.
set -eu
cd "$(dirname "$0")/.."
SECONDS_TOTAL=${SOAK_SECONDS:-600}
MAX_GROWTH_MIB=${SOAK_MAX_GROWTH_MIB:-200}
MAX_TOTAL_MIB=${SOAK_MAX_TOTAL_MIB:-1664}
MAX_STAFF=${SOAK_MAX_STAFF:-20000}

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
# Resident KiB of process $1; empty when it is gone.
rss_kib() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$1/status" 2>/dev/null || true; }
# "pid parent" of every process, from /proc/<pid>/stat (the name in it may hold spaces).
process_parents() {
    for stat in /proc/[0-9]*/stat; do
        line=$(cat "$stat" 2>/dev/null) || continue
        pid=${stat#/proc/}
        set -- ${line##*) }
        echo "${pid%/stat} $2"
    done
}
# Every process whose chain of parents leads to $1.
descendants() {
    process_parents | awk -v root="$1" '
        { kids[$2] = kids[$2] " " $1 }
        END {
            todo[1] = root; head = 1; tail = 1
            while (head <= tail) {
                n = split(kids[todo[head++]], k, " ")
                for (i = 1; i <= n; i++) { todo[++tail] = k[i]; print k[i] }
            }
        }'
}
# Resident KiB of the processes below $1, together.
browser_kib() {
    sum=0
    for pid in $(descendants "$1"); do
        kib=$(rss_kib "$pid")
        sum=$((sum + ${kib:-0}))
    done
    echo "$sum"
}

session_start_x || fail "Xvfb did not start"
# Refusal rounds take the last stretch of the run (the final 90 s, or the last third).
REFUSE_AFTER=$((SECONDS_TOTAL - 90))
[ "$REFUSE_AFTER" -gt $((SECONDS_TOTAL * 2 / 3)) ] || REFUSE_AFTER=$((SECONDS_TOTAL * 2 / 3))
session_start_sim "$BIN/ridewatch-sim" --staff 30 --rate 1 --hostile --hostile-every 10 \
    --refuse-after "$REFUSE_AFTER" || fail "the simulator did not start"

# A staff cap the newcomers pass within the first minutes, so the run also shows memory
# levelling off once the list is full.
SESSION_CONF_EXTRA="max_staff=$MAX_STAFF"
session_start_monitor "$BIN/ridewatch" || fail "the monitor did not start"

wait_for 300 has_window '^로그인$' || fail "the login dialog did not show"
sleep 1
session_type_login
wait_for 100 sh -c "! xdotool search --onlyvisible --name '^로그인$' | grep -q ." || fail "the login was not admitted"
wait_for 300 grep -q '^conn ' "$WORK/sim.log" || fail "the monitor did not connect to the dispatch server"

echo "soak: ${SECONDS_TOTAL}s against the hostile simulator; refusal rounds from ${REFUSE_AFTER}s;" \
    "bounds: monitor +${MAX_GROWTH_MIB} MiB, monitor and browser ${MAX_TOTAL_MIB} MiB"
START=$(date +%s)
BASE=""
MINUTE=0
PEAK_TOTAL=0
# Reads both figures into MON, BROWSER and TOTAL (KiB); fails past the total bound at once,
# before a monitor that runs away takes the machine's memory.
measure() {
    MON=$(rss_kib "$MONITOR")
    [ -n "$MON" ] || fail "the monitor died after $(($(date +%s) - START)) s"
    BROWSER=$(browser_kib "$MONITOR")
    TOTAL=$((MON + BROWSER))
    [ "$TOTAL" -le "$PEAK_TOTAL" ] || PEAK_TOTAL=$TOTAL
    [ "$TOTAL" -le $((MAX_TOTAL_MIB * 1024)) ] ||
        fail "the monitor ($MON KiB) and its browser processes ($BROWSER KiB) hold $((TOTAL / 1024)) MiB after $(($(date +%s) - START)) s"
}
while :; do
    NOW=$(date +%s)
    ELAPSED=$((NOW - START))
    [ "$ELAPSED" -lt "$SECONDS_TOTAL" ] || break
    NEXT=$(( (MINUTE + 1) * 60 ))
    [ "$NEXT" -le "$SECONDS_TOTAL" ] || NEXT=$SECONDS_TOTAL
    while [ "$(($(date +%s) - START))" -lt "$NEXT" ]; do
        kill -0 "$MONITOR" 2>/dev/null || fail "the monitor died after $(($(date +%s) - START)) s"
        measure
        sleep 2
    done
    MINUTE=$((MINUTE + 1))
    measure
    [ -n "$BASE" ] || BASE=$MON
    GROWTH=$(( (MON - BASE) / 1024 ))
    ACTS=$(grep -c '^hostile:' "$WORK/sim.log" || true)
    CONNS=$(grep -c '^conn ' "$WORK/sim.log" || true)
    printf 'soak: %2d min  monitor %7d KiB (%+d MiB since minute 1)  browser %7d KiB  total %7d KiB  hostile acts %d  connections %d\n' \
        "$MINUTE" "$MON" "$GROWTH" "$BROWSER" "$TOTAL" "$ACTS" "$CONNS"
    [ "$GROWTH" -le "$MAX_GROWTH_MIB" ] || fail "the monitor's resident memory grew by $GROWTH MiB"
done
kill -0 "$MONITOR" 2>/dev/null || fail "the monitor died at the end"
measure
CAP_LINES=$(grep -c '^ridewatch: the staff list holds max_staff' "$WORK/monitor.log" || true)
[ "$CAP_LINES" -le 1 ] || fail "the full staff list was reported $CAP_LINES times"
NEWCOMERS=$(sed -n 's/.*never seen before join (\([0-9]*\) so far).*/\1/p' "$WORK/sim.log" | tail -n 1)
# Newcomers well past the cap (some may be cut off by a drop) must have filled the list.
[ "${NEWCOMERS:-0}" -lt $((MAX_STAFF * 3 / 2)) ] || [ "$CAP_LINES" -eq 1 ] ||
    fail "${NEWCOMERS} newcomers were sent and the full staff list (max_staff $MAX_STAFF) was never reported"
echo "soak: ${NEWCOMERS:-0} staff members never seen before were sent; the full list (max_staff $MAX_STAFF)" \
    "was reported $CAP_LINES time(s)"
echo "soak: PASS: the monitor ran ${SECONDS_TOTAL}s; monitor from $BASE KiB to $MON KiB;" \
    "with its browser processes $TOTAL KiB now, $PEAK_TOTAL KiB at most"
