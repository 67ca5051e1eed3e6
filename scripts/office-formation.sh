#!/bin/sh
# A pg_auto_failover formation of the run's own for programs that are not shell scripts (the
# benchmarks), over office-db.sh's formation. Commands, each with the formation's folder:
#   start DIR [quick]  makes and starts it in DIR/pgaf, stopped by a watchdog once the process
#                      FORMATION_OWNER (the caller's pid) is gone; prints URI=, ADMIN=,
#                      NODE1_PORT=, NODE2_PORT= lines. quick: the shortened health checks.
#   die DIR NODE       the node's host dies (its PostgreSQL killed, its keeper frozen)
#   wake DIR NODE      it comes back
#   wait DIR NODE STATE SECONDS   waits until the monitor has the node in STATE
#   primary DIR        the name of the node that is primary now
#   stop DIR
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
command=$1
WORK=$2
shift 2
. "$ROOT/scripts/office-db.sh"

# The state a later command needs, from the start's.
load() {
    # shellcheck disable=SC1091
    . "$WORK/pgaf/formation.env"
    FORMATION_DIR="$WORK/pgaf"
}

case "$command" in
start)
    [ "${1:-}" = quick ] && FORMATION_QUICK=1
    office_formation_start >&2
    printf "NODE1_PORT=%s\nNODE2_PORT=%s\nMONITOR_PORT=%s\n" "$NODE1_PORT" "$NODE2_PORT" "$MONITOR_PORT" \
        > "$FORMATION_DIR/formation.env"
    cat "$FORMATION_DIR/formation.env"
    printf 'URI=%s\nADMIN=%s\n' "$FORMATION_URI" "$FORMATION_ADMIN"
    ;;
die) load; office_node_die "$1" ;;
wake) load; office_node_wake "$1" ;;
wait) load; formation_wait_state "$1" "$2" "$3" ;;
primary)
    load
    port=$(office_formation_primary)
    if [ "$port" = "$NODE1_PORT" ]; then echo node1; elif [ "$port" = "$NODE2_PORT" ]; then echo node2; else exit 1; fi
    ;;
stop) load; office_formation_stop ;;
*) echo "office-formation: unknown command $command" >&2; exit 2 ;;
esac
