#!/bin/sh
# Takes the README's pictures: docs/login.png (the login dialog) and docs/monitor.png (the
# main window with staff moving on the map). The monitor runs against ridewatch-sim on free
# loopback ports, on a private X server, from a temporary program folder with its own
# ridewatch.conf, so build/bin/ridewatch.conf and a running monitor are never touched.
#
# Needs Xvfb (xvfb), xdotool (xdotool), xwd (x11-apps) and xwdtopnm/pnmtopng (netpbm).
# RIDEWATCH_BUILD_DIR=<folder> takes the programs from <folder>/bin and skips the build.
set -eu
cd "$(dirname "$0")/.."
ROOT=$PWD

if [ -n "${RIDEWATCH_BUILD_DIR:-}" ]; then
    BIN=$(cd "$RIDEWATCH_BUILD_DIR" && pwd)/bin
else
    scripts/build.sh
    BIN=$ROOT/build/bin
fi

missing=""
for pair in Xvfb:xvfb xdotool:xdotool xwd:x11-apps xwdtopnm:netpbm pnmtopng:netpbm pnmquant:netpbm; do
    command -v "${pair%%:*}" >/dev/null 2>&1 || missing="$missing ${pair#*:}"
done
if [ -n "$missing" ]; then
    echo "screenshots: missing tools; install the Debian packages:$missing" >&2
    exit 1
fi
for program in ridewatch ridewatch-sim; do
    [ -x "$BIN/$program" ] || { echo "screenshots: $BIN/$program not built" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ridewatch-shots.XXXXXX")
XVFB=""
SIM=""
MONITOR=""
cleanup() {
    for pid in $MONITOR $SIM $XVFB; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $MONITOR $SIM $XVFB; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Waits up to $1 tenths of a second for the command in the remaining arguments to succeed.
wait_for() {
    tries=$1
    shift
    until "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

# A private X server; -displayfd lets it choose a free display number.
: > "$WORK/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB=$!
wait_for 100 grep -q '[0-9]' "$WORK/display" || { echo "screenshots: Xvfb did not start" >&2; cat "$WORK/xvfb.log" >&2; exit 1; }
DISPLAY=:$(tr -dc '0-9' < "$WORK/display")
export DISPLAY

# The simulator on free ports: it reports them on its "ready" line.
"$BIN/ridewatch-sim" --http-port 0 --https-port 0 --dispatch-port 0 --ca-out "$WORK/sim-ca.pem" \
    --staff 30 --seed 26200 </dev/null >"$WORK/sim.log" 2>&1 &
SIM=$!
wait_for 100 grep -q '^ready' "$WORK/sim.log" || { echo "screenshots: the simulator did not start" >&2; cat "$WORK/sim.log" >&2; exit 1; }
port() { sed -n "s/^ready.* $1=\([0-9]*\).*/\1/p" "$WORK/sim.log" | head -n 1; }

# The program folder: a copy of the executable (its folder is where it looks for its files).
PROGRAM="$WORK/program"
mkdir -p "$PROGRAM"
cp "$BIN/ridewatch" "$PROGRAM/ridewatch"
cat > "$PROGRAM/ridewatch.conf" <<CONF
[settings]
web_host=127.0.0.1
web_http_port=$(port http)
web_https_port=$(port https)
ca_file=$WORK/sim-ca.pem
support_phone=1588-0000
dispatch_port=$(port dispatch)
CONF

# Its own runtime, data and cache folders: the single-instance lock and the browser's
# profile stay apart from any other copy.
mkdir -m 700 "$WORK/runtime"
XDG_RUNTIME_DIR="$WORK/runtime" XDG_CACHE_HOME="$WORK/cache" XDG_DATA_HOME="$WORK/data" \
XDG_CONFIG_HOME="$WORK/config" QT_QPA_PLATFORM=xcb \
    "$PROGRAM/ridewatch" </dev/null >"$WORK/monitor.log" 2>&1 &
MONITOR=$!

window() { xdotool search --onlyvisible --name "$1" | head -n 1; }
has_window() { [ -n "$(window "$1")" ]; }
shot() {
    xwd -silent -id "$1" > "$WORK/shot.xwd" || fail "no picture of window $1"
    xwdtopnm "$WORK/shot.xwd" 2>/dev/null | pnmquant 256 2>/dev/null | pnmtopng -compression 9 > "$WORK/shot.png"
    [ -s "$WORK/shot.png" ] || fail "could not convert the picture of window $1"
    mv "$WORK/shot.png" "$2"
    echo "screenshots: wrote $2"
}
fail() {
    echo "screenshots: $1" >&2
    echo "--- monitor" >&2; cat "$WORK/monitor.log" >&2
    echo "--- simulator" >&2; tail -n 20 "$WORK/sim.log" >&2
    exit 1
}

mkdir -p "$ROOT/docs"
wait_for 300 has_window '^로그인$' || fail "the login dialog did not show"
LOGIN=$(window '^로그인$')
sleep 1
shot "$LOGIN" "$ROOT/docs/login.png"

xdotool windowfocus --sync "$LOGIN"
xdotool type --delay 30 demo
xdotool key Return
xdotool type --delay 30 demo1234
xdotool key Return

wait_for 100 sh -c "! xdotool search --onlyvisible --name '^로그인$' | grep -q ." || fail "the login was not admitted"
# Long enough for the page to load, the link to be accepted and every staff member to move
# a few times. The window is looked up afterwards: showing the browser gives it a new
# native window.
sleep 12
MAIN=$(window '^업소 자율배차 직원 관제 모니터')
[ -n "$MAIN" ] || fail "the main window is not shown"
shot "$MAIN" "$ROOT/docs/monitor.png"

# Close as an operator does: the exit button, then Yes to the close question.
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
xdotool mousemove --sync $((X + WIDTH - 40)) $((Y + 17)) click 1
if wait_for 50 has_window '^배달관제모니터$'; then
    xdotool windowfocus --sync "$(window '^배달관제모니터$')"
    xdotool key Return
fi
wait_for 100 sh -c "! kill -0 $MONITOR" || echo "screenshots: the monitor did not close; stopping it" >&2
