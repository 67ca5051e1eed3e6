#!/bin/sh
# Takes the README's pictures of the owner's report: docs/report-week.png (the report window
# on a week, every member against the week before, a bar a day), docs/report-safety.png (the
# safety list beside the map showing the overspeed chosen in it as a trail) and
# docs/report-day-page.png (the one-page summary of the day as PDF). The monitor runs against
# ridewatch-sim on free loopback ports, on a private X server, from a temporary program
# folder with its own ridewatch.conf, as in screenshots.sh. The days before today are today's
# stored positions copied back a day at a time, each time without some of the members, so
# the week has a history to show.
#
# Needs Xvfb (xvfb), xdotool (xdotool), xwd (x11-apps), netpbm, sqlite3 (sqlite3) and
# pdftoppm (poppler-utils). RIDEWATCH_BUILD_DIR=<folder> takes the programs from <folder>/bin.
set -eu
cd "$(dirname "$0")/.."
ROOT=$PWD

. "$ROOT/scripts/session-kit.sh"
session_find_programs

missing=""
for pair in Xvfb:xvfb xdotool:xdotool xwd:x11-apps xwdtopnm:netpbm pnmtopng:netpbm pnmquant:netpbm sqlite3:sqlite3 pdftoppm:poppler-utils; do
    command -v "${pair%%:*}" >/dev/null 2>&1 || missing="$missing ${pair#*:}"
done
if [ -n "$missing" ]; then
    echo "report-shots: missing tools; install the Debian packages:$missing" >&2
    exit 1
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ridewatch-report-shots.XXXXXX")
MONITOR=""
trap session_cleanup EXIT
trap 'exit 1' INT TERM

SESSION_SCREEN=1600x900x24
session_start_x || exit 1
session_start_sim "$BIN/ridewatch-sim" --staff 24 --seed 34000 --encoding cp949 --center-every 0 --focus-every 0 || exit 1
# Stops longer than a minute make the list within the run's few minutes.
SESSION_CONF_EXTRA="long_stop_min=1"
session_start_monitor "$BIN/ridewatch" || exit 1

shot() {
    xwd -silent -id "$1" > "$WORK/shot.xwd" || fail "no picture of window $1"
    xwdtopnm "$WORK/shot.xwd" 2>/dev/null | pnmquant 256 2>/dev/null | pnmtopng -compression 9 > "$WORK/shot.png"
    [ -s "$WORK/shot.png" ] || fail "could not convert the picture of window $1"
    mv "$WORK/shot.png" "$2"
    echo "report-shots: wrote $2"
}
fail() {
    echo "report-shots: $1" >&2
    echo "--- monitor" >&2; cat "$WORK/monitor.log" >&2
    exit 1
}

mkdir -p "$ROOT/docs"
wait_for 300 has_window '^로그인$' || fail "the login dialog did not show"
sleep 1
session_type_login
wait_for 100 sh -c "! xdotool search --onlyvisible --name '^로그인$' | grep -q ." || fail "the login was not admitted"
sleep 12
MAIN=$(window '^업소 자율배차 직원 관제 모니터')
[ -n "$MAIN" ] || fail "the main window is not shown"
# The main window at the right of the screen, the report at the left.
xdotool windowmove --sync "$MAIN" 820 0
xdotool windowsize --sync "$MAIN" 780 860
# Long enough for most members to finish a few rounds.
sleep "${SHOTS_HISTORY_SECONDS:-420}"

# The days before today: today's positions, member states and store event a day back each
# time, one member in three left out in turn, so the days differ.
DB="$PROGRAM/ridewatch-history.db"
[ -f "$DB" ] || fail "no history at $DB"
DAY=86400000
for back in 1 2 3 4 5 6 7 8 9 10 11 12 13; do
    sqlite3 "$DB" "PRAGMA busy_timeout = 10000;
        BEGIN;
        INSERT OR IGNORE INTO positions SELECT member, t - $back * $DAY, x, y, lon, lat FROM positions
            WHERE t > (SELECT max(t) FROM positions) - $DAY AND member % 3 != $back % 3;
        INSERT OR IGNORE INTO member_states SELECT member, t - $back * $DAY, name, connected FROM member_states
            WHERE t > (SELECT max(t) FROM member_states) - $DAY AND member % 3 != $back % 3;
        INSERT INTO events (store, t, kind, phone, name, text) SELECT store, t - 14 * $DAY, kind, phone, name, text
            FROM events WHERE kind = 'store' AND $back = 1;
        COMMIT;" || fail "could not copy the days back"
done

# The report (Ctrl+R) on the week: 단위 is the box right of ▶; its second line is 주.
MAIN=$(window '^업소 자율배차 직원 관제 모니터')
xdotool windowfocus --sync "$MAIN"
xdotool key --window "$MAIN" ctrl+r
wait_for 100 has_window '^리포트$' || fail "the report window did not show"
REPORT=$(window '^리포트$')
xdotool windowmove --sync "$REPORT" 0 0
xdotool windowsize --sync "$REPORT" 820 860
sleep 3
xdotool mousemove --sync 230 21 click 1
sleep 0.5
xdotool key Down Return
sleep 6
shot "$REPORT" "$ROOT/docs/report-week.png"

# The safety list (the second tab below the table) on today; a double-click on its first
# overspeed draws its stretch on the map.
xdotool mousemove --sync 230 21 click 1
sleep 0.5
xdotool key Up Return
sleep 5
xdotool mousemove --sync 107 672 click 1
sleep 1
xdotool mousemove --sync 150 735 click 1
sleep 0.3
xdotool click --repeat 2 --delay 80 1
sleep 6
xwd -silent -root > "$WORK/root.xwd" || fail "no picture of the screen"
xwdtopnm "$WORK/root.xwd" 2>/dev/null | pnmquant 256 2>/dev/null | pnmtopng -compression 9 > "$ROOT/docs/report-safety.png"
echo "report-shots: wrote $ROOT/docs/report-safety.png"

# The day on one page, from the command line over the same history.
TODAY=$(date -d '-6 hours' +%F)
"$BIN/ridewatch-history" report --db "$DB" --from "$TODAY" --day-page --format pdf --out "$WORK/day.pdf" \
    || fail "no day page"
pdftoppm -png -r 70 -f 1 -l 1 "$WORK/day.pdf" "$WORK/day-page" || fail "no picture of the day page"
mv "$WORK"/day-page*.png "$ROOT/docs/report-day-page.png"
echo "report-shots: wrote $ROOT/docs/report-day-page.png"
if [ -n "${SHOTS_KEEP:-}" ]; then
    cp "$DB" "$SHOTS_KEEP"
fi
