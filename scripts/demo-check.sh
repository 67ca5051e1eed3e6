#!/bin/sh
# The demo as a user runs it, checked against the day's report. The monitor runs against
# ridewatch-sim as `make demo` has it (30 staff, three falling silent, one dropping off about
# every 40 s for 20-60 s) with the default settings and the history in the program folder's
# file, on a private X server and session bus. Then:
#   - just before RESTART_AT seconds the staff list (배달, 주행 of every member, read over the
#     accessibility bus) is compared with the report made at the same moment: the members who
#     dropped off and came back are the ones to watch;
#   - at RESTART_AT the monitor is killed (SIGKILL), started again and logged in; READ_AFTER
#     seconds later the list is compared with the report again;
#   - at DEMO_SECONDS every round of the day is set against the members' drops (off-line or
#     silent): which unfinished round broke at a drop, how long the drop was, whether the member
#     was back at the store later; and the finished rounds that had a drop on the way.
# A list agrees with the report when the rounds are equal and the distance is within 1 % (plus
# the list's rounding to 0.1 km); a member whose figures changed while the list was read is
# marked so. Tables, lists, reports and pictures go to OUT (default build/demo-check); the
# status is 1 when a list disagreed or a round was lost to a drop under a minute.
#
# Needs Xvfb, xdotool, xwd, netpbm, dbus, at-spi2-core and gdbus (libglib2.0-bin), python3.
# RIDEWATCH_BUILD_DIR=<folder> takes the programs from <folder>/bin and skips the build.
set -eu
cd "$(dirname "$0")/.."
ROOT=$PWD
HERE=$ROOT/scripts/demo-check
DEMO_SECONDS=${DEMO_SECONDS:-1800}
RESTART_AT=${RESTART_AT:-1200}
READ_AFTER=${READ_AFTER:-180}
OUT=${OUT:-$ROOT/build/demo-check}

. "$ROOT/scripts/session-kit.sh"
session_find_programs
for tool in Xvfb xdotool xwd xwdtopnm pnmtopng dbus-daemon gdbus python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "demo-check: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

mkdir -p "$OUT"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/ridewatch-demo-check.XXXXXX")
MONITOR=""
BUS=""
cleanup() {
    [ -n "$BUS" ] && kill "$BUS" 2>/dev/null || true
    session_cleanup
}
trap cleanup EXIT
trap 'exit 1' INT TERM

session_start_x
# A session bus of this run's own: the monitor's accessibility bus hangs off it.
dbus-daemon --session --fork --print-address=1 --print-pid=1 > "$WORK/bus"
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$WORK/bus")
BUS=$(sed -n 2p "$WORK/bus")
export DBUS_SESSION_BUS_ADDRESS
session_start_sim "$BIN/ridewatch-sim" --staff 30 --quiet 3 --encoding cp949

PROGRAM=$WORK/program
mkdir -p "$PROGRAM" "$WORK/runtime" && chmod 700 "$WORK/runtime"
cp "$BIN/ridewatch" "$BIN/ridewatch-history" "$PROGRAM/"
session_write_conf "$PROGRAM/ridewatch.conf"
# The list shows 주행 and the phone beside 배달, as a user chooses them from the header's menu.
printf '[STAFFCOLUMNS]\nSHOWN=name,state,age,speed,ride,rounds,phone\n' > "$PROGRAM/ridewatch.ini"
DB=$PROGRAM/ridewatch-history.db

fail() {
    echo "demo-check: $1" >&2
    tail -n 20 "$WORK"/monitor*.log >&2 || true
    exit 1
}

# start_monitor N: the monitor from the program folder, logged in, its window made big enough
# for every member's row and the list widened to show its columns.
start_monitor() {
    XDG_RUNTIME_DIR="$WORK/runtime" XDG_CACHE_HOME="$WORK/cache" XDG_DATA_HOME="$WORK/data" \
    XDG_CONFIG_HOME="$WORK/config" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
        "$PROGRAM/ridewatch" </dev/null >"$WORK/monitor-$1.log" 2>&1 &
    MONITOR=$!
    wait_for 300 has_window '^로그인$' || fail "the login dialog did not show"
    sleep 1
    if [ "$1" = 1 ]; then
        session_type_login
    else
        # The dialog remembers the ID of the last login and waits in the password field.
        xdotool windowfocus --sync "$(window '^로그인$')"
        xdotool key ctrl+a
        xdotool type --delay 30 demo1234
        xdotool key Return
    fi
    wait_for 150 sh -c "! xdotool search --onlyvisible --name '^로그인$' | grep -q ." || fail "the login was not admitted"
    sleep 5
    main=$(window '^업소 자율배차 직원 관제 모니터')
    [ -n "$main" ] || fail "the main window is not shown"
    xdotool windowmove "$main" 0 0 windowsize "$main" 1600 1380
    sleep 1
    # The splitter between the list and the map (the list as wide as its columns, 265), dragged
    # to the right.
    xdotool mousemove 268 800 mousedown 1 sleep 0.3 mousemove 500 800 sleep 0.3 mousemove 800 800 sleep 0.3 mouseup 1
    echo "demo-check: monitor $1 logged in at $(date '+%H:%M:%S')"
}

shot() {
    xwd -silent -root | xwdtopnm 2>/dev/null | pnmcut 0 0 900 800 2>/dev/null | pnmtopng > "$OUT/$1.png"
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# compare NAME: the list read, the report of that moment, the list read again, compared.
# The business day now (it begins at 06:00, day_starts_at's default).
business_day() { date -d '6 hours ago' '+%Y-%m-%d'; }

compare() {
    day=$(business_day)
    python3 "$HERE/staff_list.py" > "$OUT/$1-list.tsv" || fail "the staff list could not be read"
    "$PROGRAM/ridewatch-history" report --from "$day" --format json --db "$DB" > "$OUT/$1-report.json"
    shot "$1"
    python3 "$HERE/staff_list.py" > "$OUT/$1-list-after.tsv" || fail "the staff list could not be read"
    python3 "$HERE/list_vs_report.py" "$OUT/$1-list.tsv" "$OUT/$1-report.json" "$OUT/$1-list-after.tsv" "$DB" \
        > "$OUT/$1.md" || BAD=1
    echo "demo-check: $1 at $(date '+%H:%M:%S')"
    cat "$OUT/$1.md"
}

# sleep_until S: sleeps until S seconds after the run began.
sleep_until() {
    left=$(($1 - ($(date +%s) - BEGIN)))
    [ "$left" -le 0 ] || sleep "$left"
}

BAD=0
BEGIN=$(date +%s)
start_monitor 1
sleep_until $((RESTART_AT - 20))
compare before-restart
sleep_until "$RESTART_AT"
DOWN=$(now_ms)
kill -KILL "$MONITOR"
wait "$MONITOR" 2>/dev/null || true
start_monitor 2
UP=$(now_ms)
sleep "$READ_AFTER"
compare after-restart
sleep_until "$DEMO_SECONDS"

day=$(business_day)
"$PROGRAM/ridewatch-history" report --from "$day" --format json --db "$DB" > "$OUT/end-report.json"
"$PROGRAM/ridewatch-history" export --from "$day 06:00" --to "$(date -d "$day + 1 day" +%F) 05:59:59" --format csv --db "$DB" > "$OUT/end-positions.csv"
END=$(now_ms)
python3 "$HERE/rounds_vs_drops.py" --report "$OUT/end-report.json" --positions "$OUT/end-positions.csv" \
    --db "$DB" --gap "$DOWN,$UP" --end "$END" > "$OUT/rounds.md" || BAD=1
cat "$OUT/rounds.md"
# The history is kept with the results, closed first so that its journal is folded in.
kill "$MONITOR" 2>/dev/null || true
wait_for 100 sh -c "! kill -0 $MONITOR" || kill -KILL "$MONITOR" 2>/dev/null || true
wait "$MONITOR" 2>/dev/null || true
MONITOR=""
cp "$DB"* "$OUT/"
exit "$BAD"
