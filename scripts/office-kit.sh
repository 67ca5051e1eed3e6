# Sourced by the scripts that run several monitors of one store on an office database
# (office-shots.sh, office-failover.sh), after session-kit.sh, with the private X server and
# the simulator running and SESSION_CONF_EXTRA naming the office database.

# office_start_monitor N LOG: a monitor from a program folder of its own, with its own user
# folders; its pid is in $!.
office_start_monitor() {
    folder="$WORK/program$1"
    mkdir -p "$folder" && cp "$BIN/ridewatch" "$folder/ridewatch"
    session_write_conf "$folder/ridewatch.conf"
    mkdir -m 700 "$WORK/runtime$1"
    XDG_RUNTIME_DIR="$WORK/runtime$1" XDG_CACHE_HOME="$WORK/cache$1" XDG_DATA_HOME="$WORK/data$1" \
    XDG_CONFIG_HOME="$WORK/config$1" QT_QPA_PLATFORM=xcb \
        "$folder/ridewatch" </dev/null >"$WORK/$2" 2>&1 &
}

OFFICE_MAIN_NAME='^업소 자율배차 직원 관제 모니터'

# Logs in on the login dialog that shows next; fails when it does not show or is not admitted.
office_login() {
    wait_for 300 has_window '^로그인$' || fail "the login dialog did not show"
    sleep 1
    session_type_login
    wait_for 150 sh -c "! xdotool search --onlyvisible --name '^로그인$' | grep -q ." || fail "the login was not admitted"
}

# office_place_side_by_side PID1 PID2: the two main windows side by side, each 1024 wide.
office_place_side_by_side() {
    FIRST_WINDOW=$(xdotool search --all --onlyvisible --pid "$1" --name "$OFFICE_MAIN_NAME" | head -n 1)
    SECOND_WINDOW=$(xdotool search --all --onlyvisible --pid "$2" --name "$OFFICE_MAIN_NAME" | head -n 1)
    [ -n "$FIRST_WINDOW" ] && [ -n "$SECOND_WINDOW" ] || fail "the two main windows are not both shown"
    xdotool windowsize --sync "$FIRST_WINDOW" 1024 770 windowmove --sync "$FIRST_WINDOW" 0 0
    xdotool windowsize --sync "$SECOND_WINDOW" 1024 770 windowmove --sync "$SECOND_WINDOW" 1034 0
}

# office_shot FILE [CUT]: the screen as a PNG; CUT is pnmcut's "x y width height" (the two windows).
office_shot() {
    xwd -silent -root > "$WORK/shot.xwd" || fail "no picture of the screen"
    # shellcheck disable=SC2086
    xwdtopnm "$WORK/shot.xwd" 2>/dev/null | pnmcut ${2:-0 0 2060 780} 2>/dev/null | pnmquant 256 2>/dev/null \
        | pnmtopng -compression 9 > "$1"
    [ -s "$1" ] || fail "could not convert the picture"
}

# The query of a member's report stored twice: two rows of one place a few milliseconds apart,
# both after $1 (ms), the moment the second monitor was started. A copy is one report received
# by two monitors and stored by each; each row is timed by its own monitor's receipt, so the
# two differ by the receipts' few milliseconds (one monitor cannot store a row twice: member
# and time are its key, and a row stored again replaces itself). Only a report both monitors
# received can be copied, so rows from before the second monitor started are none. Two rows of
# one place close together there are two reports: a client that has just connected is told
# where every member is, and a member standing still whose own report comes next (within one
# report's turn: about 170 ms for 12 members every 2 s) reports the same place again; told to
# keep every report, the thinning keeps both. A member's own second report at the same place
# (leaving, going silent) comes with a change of state, which a copy never does.
office_copies_sql() {
    echo "FROM positions a JOIN positions b ON b.member = a.member AND b.t > a.t AND b.t - a.t < 200
    AND b.x = a.x AND b.y = a.y WHERE a.t > $1
    AND NOT EXISTS (SELECT 1 FROM member_states s WHERE s.member = b.member AND s.t = b.t)"
}

# The widest gap between a member's stored points after $1 (ms).
office_gap_sql() {
    echo "SELECT coalesce(max(gap), 0) FROM (SELECT t - lag(t) OVER (PARTITION BY member ORDER BY t) AS gap
    FROM positions WHERE t > $1) g"
}
