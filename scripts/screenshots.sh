#!/bin/sh
# Takes the README's pictures: docs/login.png (the login dialog), docs/monitor.png (the
# main window with staff moving on the map), docs/trails.png (every member's trail, "경로"
# on), docs/replay.png (the replay bar, halfway back through the stored positions),
# docs/operator.png (the operator's aids), docs/staff-list.png (the staff list at the window's
# first size), docs/report.png and docs/report-pdf.png (the day's
# report in its window and the first page of its PDF) and
# docs/tray.png (the tray's notice that the dispatch link dropped, on a small tray panel). The monitor runs against ridewatch-sim on free
# loopback ports, on a private X server, from a temporary program folder with its own
# ridewatch.conf, so build/bin/ridewatch.conf and a running monitor are never touched.
#
# Needs Xvfb (xvfb), xdotool (xdotool), xwd (x11-apps), xwdtopnm/pnmtopng (netpbm) and a
# system tray for the private X server, trayer (trayer).
# RIDEWATCH_BUILD_DIR=<folder> takes the programs from <folder>/bin and skips the build.
set -eu
cd "$(dirname "$0")/.."
ROOT=$PWD

. "$ROOT/scripts/session-kit.sh"
session_find_programs

missing=""
for pair in Xvfb:xvfb xdotool:xdotool xwd:x11-apps xwdtopnm:netpbm pnmtopng:netpbm pnmquant:netpbm trayer:trayer pdftoppm:poppler-utils; do
    command -v "${pair%%:*}" >/dev/null 2>&1 || missing="$missing ${pair#*:}"
done
if [ -n "$missing" ]; then
    echo "screenshots: missing tools; install the Debian packages:$missing" >&2
    exit 1
fi
for program in ridewatch ridewatch-sim ridewatch-history; do
    [ -x "$BIN/$program" ] || { echo "screenshots: $BIN/$program not built" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ridewatch-shots.XXXXXX")
MONITOR=""
trap session_cleanup EXIT
trap 'exit 1' INT TERM

session_start_x || exit 1
# A tray in the bottom right corner, as a desktop panel has; it ends with the X server.
trayer --edge bottom --align right --widthtype request --height 24 --transparent false \
    >"$WORK/trayer.log" 2>&1 &
# The simulator's riders ride at paces of their own, one in six now and then too fast, in
# rounds from the store and back. Three members fall silent after joining; short limits show them stale, then lost, within
# the run, and the members who start the day standing somewhere show stopped (정지). The map
# stays on the store (no centring requests), so the trails around it show. A replayed member
# counts as shown for lost_after_s after its last stored point, and a member standing still
# is stored every 30 s: a minute keeps the waiting ones shown.
session_start_sim "$BIN/ridewatch-sim" --staff 30 --quiet 3 --seed 26200 --encoding cp949 \
    --center-every 0 --focus-every 0 || exit 1
SESSION_CONF_EXTRA="stale_after_s=6
lost_after_s=60
stopped_after_s=60"

session_start_monitor "$BIN/ridewatch" || exit 1

# shot WINDOW FILE [pnmcut arguments]: a picture of the window (root: the whole screen), or
# of the part of it the pnmcut arguments give.
shot() {
    window_id=$1
    target=$2
    shift 2
    if [ "$window_id" = root ]; then
        xwd -silent -root > "$WORK/shot.xwd" || fail "no picture of the screen"
    else
        xwd -silent -id "$window_id" > "$WORK/shot.xwd" || fail "no picture of window $window_id"
    fi
    xwdtopnm "$WORK/shot.xwd" 2>/dev/null | pnmcut "$@" 2>/dev/null | pnmquant 256 2>/dev/null \
        | pnmtopng -compression 9 > "$WORK/shot.png"
    [ -s "$WORK/shot.png" ] || fail "could not convert the picture of window $window_id"
    mv "$WORK/shot.png" "$target"
    echo "screenshots: wrote $target"
}
fail() {
    echo "screenshots: $1" >&2
    echo "--- monitor" >&2; cat "$WORK/monitor.log" >&2
    echo "--- simulator" >&2; tail -n 20 "$WORK/sim.log" >&2
    exit 1
}

# A click on the map's empty corner closes the newest customer marker's note, which would
# hide part of the picture. The event log is docked below the map and the status line.
close_popups() {
    xdotool mousemove --sync $((X + 290)) $((Y + HEIGHT - 250)) click 1
    sleep 0.5
}

mkdir -p "$ROOT/docs"
wait_for 300 has_window '^로그인$' || fail "the login dialog did not show"
LOGIN=$(window '^로그인$')
sleep 1
shot "$LOGIN" "$ROOT/docs/login.png"

session_type_login

wait_for 100 sh -c "! xdotool search --onlyvisible --name '^로그인$' | grep -q ." || fail "the login was not admitted"
# Long enough for the page to load, the link to be accepted and every staff member to move
# a few times. The window is looked up afterwards: showing the browser gives it a new
# native window.
sleep 12
MAIN=$(window '^업소 자율배차 직원 관제 모니터')
[ -n "$MAIN" ] || fail "the main window is not shown"
shot "$MAIN" "$ROOT/docs/monitor.png"
eval "$(xdotool getwindowgeometry --shell "$MAIN")"

# Trails and the replay are read from the history the monitor keeps: let the members ride
# out to their customers and back for a while first. Places are those of the window's
# layout: "경로" beside the follow button, "되감기" in the top bar, the replay bar's slider
# and "실시간" over the map.
sleep "${SHOTS_HISTORY_SECONDS:-110}"
# The staff list's pane at the window's first size, as wide as its shown columns need (265
# pixels with the window's font), the members riding by now, with the map's edge beside it.
shot "$MAIN" "$ROOT/docs/staff-list.png" -left 0 -top 35 -width 300 -height 510
xdotool mousemove --sync $((X + 241)) $((Y + 73)) click 1
sleep 4
close_popups
shot "$MAIN" "$ROOT/docs/trails.png"
xdotool mousemove --sync $((X + 241)) $((Y + 73)) click 1
xdotool mousemove --sync $((X + 525)) $((Y + 17)) click 1
sleep 2
# Back to the first stored moment, then three fifths of the way forward (page steps are a
# twentieth of the range).
xdotool mousemove --sync $((X + 600)) $((Y + 51)) click 1
xdotool key Home
xdotool key --delay 100 Page_Up Page_Up Page_Up Page_Up Page_Up Page_Up Page_Up Page_Up Page_Up Page_Up Page_Up Page_Up
sleep 3
close_popups
shot "$MAIN" "$ROOT/docs/replay.png"
xdotool mousemove --sync $((X + 963)) $((Y + 51)) click 1
sleep 2

# The day's report (Ctrl+R): its window once today's report is built, the members sorted by
# their deliveries (a click on the header "배달", a second for the most first) and the first
# of them chosen, so the chart follows the table and their rounds show; then the first page
# of the same day's PDF from the command line, over the history the monitor keeps. Places
# are those of the window's layout: the members' header 290 pixels down, its rows 20 high.
xdotool key --window "$MAIN" ctrl+r
wait_for 100 has_window '^리포트$' || fail "the report window did not show"
sleep 5
REPORT=$(window '^리포트$')
REPORT_X=$(xdotool getwindowgeometry --shell "$REPORT" | sed -n 's/^X=//p')
REPORT_Y=$(xdotool getwindowgeometry --shell "$REPORT" | sed -n 's/^Y=//p')
xdotool mousemove --sync $((REPORT_X + 95)) $((REPORT_Y + 297)) click 1
sleep 0.5
xdotool mousemove --sync $((REPORT_X + 95)) $((REPORT_Y + 297)) click 1
sleep 0.5
xdotool mousemove --sync $((REPORT_X + 40)) $((REPORT_Y + 315)) click 1
sleep 2
shot "$REPORT" "$ROOT/docs/report.png"
xdotool windowunmap --sync "$REPORT"
TODAY=$(date -d '-6 hours' +%F)
"$BIN/ridewatch-history" report --db "$PROGRAM/ridewatch-history.db" --from "$TODAY" --format pdf \
    --out "$WORK/report.pdf" || fail "no report as PDF"
pdftoppm -png -r 60 -f 1 -l 1 "$WORK/report.pdf" "$WORK/report-page" || fail "no picture of the PDF"
mv "$WORK"/report-page*.png "$ROOT/docs/report-pdf.png"
echo "screenshots: wrote $ROOT/docs/report-pdf.png"
xdotool windowfocus --sync "$MAIN"

# The operator's aids: the event log showing the overspeeds (the kind box above it, 과속 the
# tenth kind after 전체), a search, a member followed, the silent members lost by now, and the
# link down, counting down to the next attempt. Places are those of the window's layout:
# the kind box at the log's top left, the search box and the follow button above the list,
# its rows 20 pixels high.
xdotool mousemove --sync $((X + 40)) $((Y + 605)) click 1
sleep 0.5
xdotool key --delay 60 Down Down Down Down Down Down Down Down Down Down Return
sleep 0.5
xdotool mousemove --sync $((X + 70)) $((Y + 73)) click 1
xdotool type --delay 80 '서'
sleep 0.5
xdotool mousemove --sync $((X + 40)) $((Y + 139)) click 1
xdotool mousemove --sync $((X + 179)) $((Y + 73)) click 1
sleep 4
kill "$SESSION_SIM" 2>/dev/null || true
wait "$SESSION_SIM" 2>/dev/null || true
SESSION_SIM=""
sleep 1.5
shot "$MAIN" "$ROOT/docs/operator.png"
# The tray's notice of the same drop, in the screen's bottom right corner.
shot root "$ROOT/docs/tray.png" -left 760 -top 640 -width 520 -height 160

# Close as an operator does: the exit button, then Yes to the close question.
xdotool mousemove --sync $((X + WIDTH - 40)) $((Y + 17)) click 1
if wait_for 50 has_window '^배달관제모니터$'; then
    xdotool windowfocus --sync "$(window '^배달관제모니터$')"
    xdotool key Return
fi
wait_for 100 sh -c "! kill -0 $MONITOR" || echo "screenshots: the monitor did not close; stopping it" >&2

# The position filter on a real ride with a GPS spike (README, "GPS noise").
scripts/build.sh track_picture
QT_QPA_PLATFORM=offscreen build/tests/track_picture tests/tracks/korea/bicycle_anse.csv docs/filter.png
