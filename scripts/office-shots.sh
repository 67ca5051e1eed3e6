#!/bin/sh
# Takes docs/office.png: two monitors of one store side by side, sharing one history on an
# office PostgreSQL database of their own. The second follows (기록: 다른 모니터) while the first
# records (기록 중); an event one operator marks handled ("확인") shows as handled, by whom and on
# which computer, in both logs. Everything runs in a scratch folder: a cluster made with
# initdb, the simulator on free ports, a private X server, two program folders.
#
# Needs what screenshots.sh needs, and Debian's postgresql-15.
# RIDEWATCH_BUILD_DIR=<folder> takes the programs from <folder>/bin and skips the build.
# OFFICE_CHECK=1 then checks, as the test of two monitors does: the mark is in the database,
# and with the recorder killed outright the other monitor records within office_takeover_s.
set -eu
cd "$(dirname "$0")/.."
ROOT=$PWD

. "$ROOT/scripts/session-kit.sh"
session_find_programs

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ridewatch-office.XXXXXX")
. "$ROOT/scripts/office-db.sh"
. "$ROOT/scripts/office-kit.sh"
MONITOR=""
SECOND=""
cleanup() {
    [ -n "$SECOND" ] && kill "$SECOND" 2>/dev/null || true
    office_db_stop
    session_cleanup
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "office-shots: $1" >&2
    for log in monitor.log monitor2.log; do
        [ -f "$WORK/$log" ] && { echo "--- $log" >&2; tail -n 30 "$WORK/$log" >&2; }
    done
    [ -f "$WORK/pg/server.log" ] && { echo "--- server" >&2; tail -n 20 "$WORK/pg/server.log" >&2; }
    exit 1
}

office_db_start || fail "the office database did not start"
"$BIN/ridewatch-history" office-setup --database "$OFFICE_ADMIN" --store demo || fail "office-setup failed"

SESSION_SCREEN=2060x800x24
session_start_x || exit 1
session_start_sim "$BIN/ridewatch-sim" --staff 12 --quiet 2 --seed 26200 --encoding cp949 \
    --center-every 0 --focus-every 0 || exit 1
SESSION_CONF_EXTRA="stale_after_s=5
lost_after_s=12
history_database=host=127.0.0.1 port=$OFFICE_PORT dbname=ridewatch_demo user=ridewatch_demo
office_takeover_s=10"
# The check keeps every report, so that a gap or a second copy shows.
[ -n "${OFFICE_CHECK:-}" ] && SESSION_CONF_EXTRA="$SESSION_CONF_EXTRA
history_min_move_m=0
history_min_interval_s=0"

office_sql() {
    office_as_server "$PG_BIN/psql" -h 127.0.0.1 -p "$OFFICE_PORT" -U postgres -d ridewatch_demo -tAc "$1"
}

office_start_monitor 1 monitor.log
MONITOR=$!
office_login
wait_for 200 grep -q "this monitor records for the store" "$WORK/monitor.log" || fail "the first monitor does not record"
# The recorder has stored what the simulator told it at connecting: from here on a report
# stored twice can only be one that both monitors received.
office_has_positions() { [ "$(office_sql "SELECT count(*) > 0 FROM positions")" = t ]; }
wait_for 300 office_has_positions || fail "the first monitor stored nothing"
second_started_ms=$(office_sql "SELECT (extract(epoch FROM clock_timestamp()) * 1000)::bigint")
office_start_monitor 2 monitor2.log
SECOND=$!
office_login
wait_for 200 grep -q "another monitor of the store records" "$WORK/monitor2.log" || fail "the second monitor does not follow"

sleep 3
office_place_side_by_side "$MONITOR" "$SECOND"

# The quiet members go stale, then lost; the recorder stores those events and both logs show them.
sleep "${OFFICE_SHOTS_WAIT:-25}"
eval "$(xdotool getwindowgeometry --shell "$SECOND_WINDOW")"
# The log's newest row on the second monitor, then Space: marked handled there.
xdotool mousemove --sync $((X + 300)) $((Y + ${OFFICE_LOG_ROW_Y:-690})) click 1
sleep 0.5
xdotool key space
sleep 3
mkdir -p "$ROOT/docs"
office_shot "$WORK/shot.png"
mv "$WORK/shot.png" "${OFFICE_SHOT:-$ROOT/docs/office.png}"
echo "office-shots: wrote ${OFFICE_SHOT:-$ROOT/docs/office.png}"

[ -n "${OFFICE_CHECK:-}" ] || exit 0
marks=$(office_as_server "$PG_BIN/psql" -h 127.0.0.1 -p "$OFFICE_PORT" -U postgres -d ridewatch_demo -tAc \
    "SELECT by_login || ' on ' || by_host FROM event_handled")
[ -n "$marks" ] || fail "no event was marked handled"
echo "office-shots: marked handled by $marks"
killed_ms=$(office_sql "SELECT (extract(epoch FROM clock_timestamp()) * 1000)::bigint")
kill -9 "$MONITOR"
wait "$MONITOR" 2>/dev/null || true
MONITOR=""
killed=$(date +%s)
wait_for 150 grep -q "this monitor records for the store" "$WORK/monitor2.log" \
    || fail "the second monitor did not take over within 15 s of the recorder's end"
took=$(( $(date +%s) - killed ))
[ "$took" -le 11 ] || fail "the second monitor took over after $took s"
echo "office-shots: the second monitor took over $took s after the recorder was killed"
# Ten seconds of the new recorder's own, then the stored points: a member's report stored by
# both monitors would be two rows of one place a few milliseconds apart (none over the whole
# time both monitors received the reports), and no member reporting throughout may miss more
# than the takeover around the kill.
sleep 10
copies_sql=$(office_copies_sql "$second_started_ms")
copies=$(office_sql "SELECT count(*) $copies_sql")
if [ "$copies" -ne 0 ]; then
    office_sql "SELECT a.member, a.t - $killed_ms, b.t - $killed_ms, a.x, a.y $copies_sql" >&2
    fail "$copies reports were stored twice"
fi
gap=$(office_sql "$(office_gap_sql "$killed_ms - 20000")")
[ "$gap" -le 12000 ] || fail "a member's points are $gap ms apart across the takeover"
echo "office-shots: no report stored twice; the widest gap of a member's points across the takeover: $gap ms"
