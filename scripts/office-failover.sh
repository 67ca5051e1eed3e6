#!/bin/sh
# Two monitors of one store on an office database that is a pg_auto_failover formation (a
# monitor node, a primary and its synchronous standby, all on loopback), against the simulator
# on a private X server; then the primary's host dies (its PostgreSQL killed outright, its
# keeper frozen). Checks: a report read from the standby while the recorder writes; the
# standby is promoted and the monitors record on it; every report the old primary had
# acknowledged is there, none twice, and no member's points are further apart than the
# failover plus the takeover; the old primary comes back as the standby and holds the same
# history. Writes the monitors' status bars during and after the switch to FAILOVER_SHOT
# (docs/office-failover.png unless set).
#
# Needs what office-shots.sh needs, and Debian's postgresql-15-auto-failover and
# pg-auto-failover-cli. RIDEWATCH_BUILD_DIR=<folder> takes the programs from <folder>/bin.
# FORMATION_QUICK=0 keeps pg_auto_failover's default health checks (a minute's failover).
set -eu
cd "$(dirname "$0")/.."
ROOT=$PWD

. "$ROOT/scripts/session-kit.sh"
session_find_programs

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ridewatch-failover.XXXXXX")
. "$ROOT/scripts/office-db.sh"
. "$ROOT/scripts/office-kit.sh"
MONITOR=""
SECOND=""
cleanup() {
    [ -n "$SECOND" ] && kill "$SECOND" 2>/dev/null || true
    office_formation_stop
    session_cleanup
}
trap cleanup EXIT
trap 'exit 1' INT TERM

say() { echo "office-failover: $1"; }
fail() {
    echo "office-failover: $1" >&2
    for log in monitor.log monitor2.log; do
        [ -f "$WORK/$log" ] && { echo "--- $log" >&2; tail -n 30 "$WORK/$log" >&2; }
    done
    for log in node1-run.log node2-run.log; do
        [ -f "$WORK/pgaf/$log" ] && { echo "--- $log" >&2; tail -n 15 "$WORK/pgaf/$log" >&2; }
    done
    exit 1
}

FORMATION_QUICK=${FORMATION_QUICK:-1}
office_formation_start || fail "the formation did not start"
say "formation up: $FORMATION_URI"
"$BIN/ridewatch-history" office-setup --database "$FORMATION_ADMIN" --store demo >/dev/null || fail "office-setup failed"
# The store's database on the formation, as the store's role: the formation's URI with the
# store's database and role.
STORE_URI=$(echo "$FORMATION_URI" | sed 's|/ridewatch?|/ridewatch_demo?user=ridewatch_demo\&|')
TAKEOVER_S=10

SESSION_SCREEN=2060x800x24
session_start_x || exit 1
session_start_sim "$BIN/ridewatch-sim" --staff 12 --quiet 0 --seed 26200 --encoding cp949 \
    --center-every 0 --focus-every 0 || exit 1
# Every report is kept, so that a gap or a second copy shows.
SESSION_CONF_EXTRA="history_database=$STORE_URI
office_takeover_s=$TAKEOVER_S
history_min_move_m=0
history_min_interval_s=0"

# sql PORT STATEMENT: on the store's database as the superuser.
sql() { formation_sql "$1" "$2" ridewatch_demo; }
# until_true TENTHS PORT STATEMENT: waits for the statement to answer t.
until_true() {
    tries=$1
    until [ "$(sql "$2" "$3" 2>/dev/null)" = t ]; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

office_start_monitor 1 monitor.log
MONITOR=$!
office_login
wait_for 300 grep -q "this monitor records for the store" "$WORK/monitor.log" || fail "the first monitor does not record"
# The recorder has stored what the simulator told it at connecting: from here on a report
# stored twice can only be one that both monitors received.
until_true 300 "$NODE1_PORT" "SELECT count(*) > 0 FROM positions" || fail "the first monitor stored nothing"
second_started_ms=$(sql "$NODE1_PORT" "SELECT (extract(epoch FROM clock_timestamp()) * 1000)::bigint")
office_start_monitor 2 monitor2.log
SECOND=$!
office_login
wait_for 300 grep -q "another monitor of the store records" "$WORK/monitor2.log" || fail "the second monitor does not follow"
sleep 3
office_place_side_by_side "$MONITOR" "$SECOND"
# Long enough that the points around the failover are far from the first ones.
sleep 20

# A report read from the standby while the recorder writes: its connection is in the
# standby's log (log_connections; libpq looks at the primary first and leaves it), and it
# has the members.
today=$(TZ=Asia/Seoul date +%F)
"$BIN/ridewatch-history" report --database "$STORE_URI&application_name=standby-report" --from "$today" \
    --format csv --out "$WORK/standby-report.csv" || fail "the report from the standby failed"
grep -q "application_name=standby-report" "$WORK"/pgaf/node2/log/*.log || fail "the report did not read from the standby"
[ "$(wc -l < "$WORK/standby-report.csv")" -gt 5 ] || fail "the report from the standby has no members"
say "a report read from the standby while the recorder writes: $(($(wc -l < "$WORK/standby-report.csv") - 1)) rows"

# What the primary has acknowledged: a commit shows to others only once the standby has it,
# since the formation replicates synchronously.
[ "$(office_formation_primary)" = "$NODE1_PORT" ] || fail "node1 is not the primary"
names=$(sql "$NODE1_PORT" "SHOW synchronous_standby_names")
[ -n "$names" ] || fail "the primary does not wait for its standby"
sync=$(sql "$NODE1_PORT" "SELECT string_agg(sync_state, ',') FROM pg_stat_replication")
case "$sync" in *sync*|*quorum*) ;; *) fail "the standby does not replicate synchronously: '$sync'" ;; esac
say "the primary waits for its standby: synchronous_standby_names '$names', the standby $sync"
sql "$NODE1_PORT" "SELECT member || ' ' || t FROM positions ORDER BY 1" > "$WORK/acknowledged.txt"
killed_ms=$(sql "$NODE1_PORT" "SELECT (extract(epoch FROM clock_timestamp()) * 1000)::bigint")
office_node_die node1
killed=$(date +%s.%N)
say "node1's host died: $(wc -l < "$WORK/acknowledged.txt") positions acknowledged"
# All the standby will ever have of the old primary: what it had received, replayed a moment
# later, while it is still the standby.
sleep 1
before=$(sql "$NODE2_PORT" "SELECT CASE WHEN pg_is_in_recovery() THEN count(*) END FROM positions")
[ -n "$before" ] || fail "node2 was promoted within a second"

# The operators' status bars while the formation has no primary.
wait_for 300 grep -q "paused (" "$WORK/monitor.log" || fail "the recorder did not notice the primary's end"
sleep 2
office_shot "$WORK/during.png"

# The standby is promoted; a monitor stores a report on it.
tries=1800
while [ "$(sql "$NODE2_PORT" "SELECT count(*) FROM positions" 2>/dev/null || echo 0)" -le "$before" ]; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "no report was stored on node2 within 180 s of the primary's end"
    sleep 0.1
done
stored=$(date +%s.%N)
failover_ms=$(echo "($stored - $killed) * 1000 / 1" | bc)
say "the first report stored on the new primary $failover_ms ms after the old one died"
[ "$(office_formation_primary)" = "$NODE2_PORT" ] || fail "node2 is not the primary"
# Both monitors found the new primary.
for log in monitor.log monitor2.log; do
    wait_for 900 grep -q "the office database answers again" "$WORK/$log" || fail "$log: the monitor did not find the new primary"
done
# The new primary's own: the monitors' status bars once it records again.
sleep 12
office_shot "$WORK/after.png"
[ -n "${FAILOVER_KEEP:-}" ] && cp "$WORK/during.png" "$WORK/after.png" "$FAILOVER_KEEP"
# The status bars' strip of each picture, during above after.
STRIP=${FAILOVER_STRIP:-0 582 2060 30}
# shellcheck disable=SC2086
pngtopnm "$WORK/during.png" | pnmcut $STRIP > "$WORK/during.pnm" && pngtopnm "$WORK/after.png" | pnmcut $STRIP > "$WORK/after.pnm" \
    && pnmcat -tb "$WORK/during.pnm" "$WORK/after.pnm" | pnmtopng -compression 9 > "$WORK/failover.png" \
    || fail "could not put the pictures together"
mkdir -p "$ROOT/docs"
mv "$WORK/failover.png" "${FAILOVER_SHOT:-$ROOT/docs/office-failover.png}"
say "wrote ${FAILOVER_SHOT:-$ROOT/docs/office-failover.png}"

# The event watch found the new primary too: an event marked handled on the second monitor is
# stored there.
eval "$(xdotool getwindowgeometry --shell "$SECOND_WINDOW")"
xdotool mousemove --sync $((X + 300)) $((Y + ${OFFICE_LOG_ROW_Y:-690})) click 1
sleep 0.5
xdotool key space
tries=100
until [ "$(sql "$NODE2_PORT" "SELECT count(*) FROM event_handled")" -gt 0 ]; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "an event marked handled after the failover was not stored on the new primary"
    sleep 0.1
done
say "an event marked handled after the failover is stored on the new primary"

# Every acknowledged report is on the new primary.
sql "$NODE2_PORT" "SELECT member || ' ' || t FROM positions ORDER BY 1" > "$WORK/after-failover.txt"
missing=$(comm -23 "$WORK/acknowledged.txt" "$WORK/after-failover.txt" | wc -l)
[ "$missing" -eq 0 ] || fail "$missing reports the old primary acknowledged are not on the new one"
# None stored twice over the whole time two monitors received the reports: the old recorder's
# rows, the new one's catching up on what it held, and its own. The recorder's first rows are
# no part of it: connecting, it was told where every member is, and a standing member whose
# own report came next was stored at the same place again a moment later, two reports both
# kept (see office_copies_sql).
copies_sql=$(office_copies_sql "$second_started_ms")
copies=$(sql "$NODE2_PORT" "SELECT count(*) $copies_sql")
if [ "$copies" -ne 0 ]; then
    sql "$NODE2_PORT" "SELECT a.member, a.t - $killed_ms, b.t - $killed_ms, a.x, a.y $copies_sql" >&2
    fail "$copies reports were stored twice across the failover"
fi
gap=$(sql "$NODE2_PORT" "$(office_gap_sql "$killed_ms - 15000")")
[ "$gap" -le $((failover_ms + TAKEOVER_S * 1000)) ] || fail "a member's points are $gap ms apart across the failover"
checked=$(sql "$NODE2_PORT" "SELECT count(*) FROM positions WHERE t > $second_started_ms")
say "nothing acknowledged lost, none of the $checked reports since the second monitor started stored twice; the widest gap of a member's points: $gap ms"

# The old primary's host is back: it rejoins as the standby.
office_node_wake node1
formation_wait_state node1 secondary 180 || fail "node1 did not rejoin as the standby"
say "node1 rejoined as the standby"
# The monitors close (the recorder writes what it holds), the standby catches up: the same history.
kill "$SECOND" "$MONITOR"
wait "$SECOND" 2>/dev/null || true
wait "$MONITOR" 2>/dev/null || true
SECOND=""
MONITOR=""
primary_lsn=$(sql "$NODE2_PORT" "SELECT pg_current_wal_lsn()")
until_true 600 "$NODE1_PORT" "SELECT pg_last_wal_replay_lsn() >= '$primary_lsn'" || fail "node1 did not catch up"
for table in positions member_states events event_handled rounds; do
    digest="SELECT count(*) || ' ' || coalesce(md5(string_agg(r::text, ',' ORDER BY r::text)), '') FROM $table r"
    on1=$(sql "$NODE1_PORT" "$digest")
    on2=$(sql "$NODE2_PORT" "$digest")
    [ "$on1" = "$on2" ] || fail "$table differs between the nodes: $on1 against $on2"
done
say "the history is the same on both nodes ($(sql "$NODE2_PORT" "SELECT count(*) FROM positions") positions)"
