# Sourced by the scripts that run the monitor against ridewatch-sim on a private X server
# (screenshots.sh, soak.sh, tests/package/tst_package.sh). Needs Xvfb and xdotool. The caller
# sets WORK (a scratch folder) and MONITOR (the monitor's pid, once started) and traps EXIT
# with session_cleanup. SESSION_CONF_EXTRA, when set, holds further lines of the monitor's
# ridewatch.conf; SESSION_SCREEN the private X server's screen (1280x800x24).

SESSION_XVFB=""

# Sets BIN to the programs' folder: <RIDEWATCH_BUILD_DIR>/bin as it is, or build/bin after a
# build. Run from the checkout's top.
session_find_programs() {
    if [ -n "${RIDEWATCH_BUILD_DIR:-}" ]; then
        BIN=$(cd "$RIDEWATCH_BUILD_DIR" && pwd)/bin
    else
        scripts/build.sh
        BIN=$PWD/build/bin
    fi
}
SESSION_SIM=""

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

# A private X server; -displayfd lets it choose a free display number. Exports DISPLAY.
session_start_x() {
    : > "$WORK/display"
    Xvfb -displayfd 3 -screen 0 "${SESSION_SCREEN:-1280x800x24}" -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
    SESSION_XVFB=$!
    if ! wait_for 100 grep -q '[0-9]' "$WORK/display"; then
        echo "Xvfb did not start" >&2
        cat "$WORK/xvfb.log" >&2
        return 1
    fi
    DISPLAY=:$(tr -dc '0-9' < "$WORK/display")
    export DISPLAY
}

# ridewatch-sim ($1) on free ports, with the remaining arguments; its output goes to
# $WORK/sim.log and its certificate authority to $WORK/sim-ca.pem.
session_start_sim() {
    sim=$1
    shift
    "$sim" --http-port 0 --https-port 0 --dispatch-port 0 --ca-out "$WORK/sim-ca.pem" "$@" \
        </dev/null >"$WORK/sim.log" 2>&1 &
    SESSION_SIM=$!
    if ! wait_for 100 grep -q '^ready' "$WORK/sim.log"; then
        echo "the simulator did not start" >&2
        cat "$WORK/sim.log" >&2
        return 1
    fi
}

# The port the simulator reported for http, https or dispatch.
sim_port() { sed -n "s/^ready.* $1=\([0-9]*\).*/\1/p" "$WORK/sim.log" | head -n 1; }

# Writes a ridewatch.conf at $1 that points the monitor at the simulator.
session_write_conf() {
    cat > "$1" <<CONF
[settings]
web_host=127.0.0.1
web_http_port=$(sim_port http)
web_https_port=$(sim_port https)
ca_file=$WORK/sim-ca.pem
support_phone=1588-0000
dispatch_port=$(sim_port dispatch)
${SESSION_CONF_EXTRA:-}
CONF
}

# Starts the monitor ($1, the built executable) from a temporary program folder holding a copy
# of it and a ridewatch.conf for the simulator, with its own runtime, data, cache and config
# folders, so the single-instance lock and the browser's profile stay apart from any other
# copy. Sets PROGRAM and MONITOR; its output goes to $WORK/monitor.log.
session_start_monitor() {
    PROGRAM="$WORK/program"
    mkdir -p "$PROGRAM" && cp "$1" "$PROGRAM/ridewatch" || return 1
    session_write_conf "$PROGRAM/ridewatch.conf"
    mkdir -m 700 "$WORK/runtime" || return 1
    XDG_RUNTIME_DIR="$WORK/runtime" XDG_CACHE_HOME="$WORK/cache" XDG_DATA_HOME="$WORK/data" \
    XDG_CONFIG_HOME="$WORK/config" QT_QPA_PLATFORM=xcb \
        "$PROGRAM/ridewatch" </dev/null >"$WORK/monitor.log" 2>&1 &
    MONITOR=$!
}

window() { xdotool search --onlyvisible --name "$1" | head -n 1; }
has_window() { [ -n "$(window "$1")" ]; }

# Logs in on the open login dialog with the simulator's demo account.
session_type_login() {
    xdotool windowfocus --sync "$(window '^로그인$')"
    xdotool type --delay 30 demo
    xdotool key Return
    xdotool type --delay 30 demo1234
    xdotool key Return
}

session_stop() {
    for pid in $SESSION_SIM $SESSION_XVFB; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $SESSION_SIM $SESSION_XVFB; do
        wait "$pid" 2>/dev/null || true
    done
}

# Ends the monitor, the simulator and the X server, and removes $WORK.
session_cleanup() {
    if [ -n "${MONITOR:-}" ]; then
        kill "$MONITOR" 2>/dev/null || true
        wait "$MONITOR" 2>/dev/null || true
    fi
    session_stop
    rm -rf "$WORK"
}
