# Sourced by the scripts that need an office database of their own (office-shots.sh): a
# throw-away PostgreSQL cluster in $WORK/pg, on a free loopback port, run as nobody when the
# caller is root (the server refuses root). Sets OFFICE_PORT and OFFICE_ADMIN (the superuser's
# connection string; trust on loopback, for this scratch cluster only).

PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
OFFICE_PORT=""
OFFICE_ADMIN=""

office_as_server() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
    else
        "$@"
    fi
}

office_db_start() {
    mkdir -p "$WORK/pg"
    [ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$WORK/pg" && chmod 755 "$WORK"
    office_as_server "$PG_BIN/initdb" -D "$WORK/pg/data" -U postgres --auth=trust --no-sync >"$WORK/pg/initdb.log" 2>&1 \
        || { cat "$WORK/pg/initdb.log" >&2; return 1; }
    OFFICE_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    office_as_server "$PG_BIN/pg_ctl" -D "$WORK/pg/data" -l "$WORK/pg/server.log" -w -t 30 \
        -o "-p $OFFICE_PORT -c listen_addresses=127.0.0.1 -c unix_socket_directories=$WORK/pg" start >/dev/null \
        || { cat "$WORK/pg/server.log" >&2; return 1; }
    OFFICE_ADMIN="host=127.0.0.1 port=$OFFICE_PORT dbname=ridewatch user=postgres"
    office_as_server "$PG_BIN/createdb" -h 127.0.0.1 -p "$OFFICE_PORT" -U postgres ridewatch
}

office_db_stop() {
    [ -n "$OFFICE_PORT" ] || return 0
    office_as_server "$PG_BIN/pg_ctl" -D "$WORK/pg/data" -m fast -w stop >/dev/null 2>&1 || true
    OFFICE_PORT=""
}

# A formation of pg_auto_failover in $WORK/pgaf: a monitor node and two PostgreSQL nodes on
# free loopback ports, a primary and its standby replicating synchronously, run as nobody when
# the caller is root. Health checks are shortened when FORMATION_QUICK=1 (the tests): a dead
# primary is replaced in seconds rather than the default's minute. Sets FORMATION_URI (the
# formation's URI as `pg_autoctl show uri` prints it, database ridewatch), FORMATION_ADMIN
# (the same as the superuser), NODE1_PORT and NODE2_PORT. A watchdog stops the formation when
# the caller's shell is gone, however it ended.
FORMATION_URI=""
FORMATION_ADMIN=""
NODE1_PORT=""
NODE2_PORT=""
FORMATION_DIR=""

office_free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# pg_autoctl and PostgreSQL's programs with nothing of the caller's environment: the
# formation's own folders, its socket folder and superuser.
formation_run() {
    office_as_server env -i HOME="$FORMATION_DIR" XDG_CONFIG_HOME="$FORMATION_DIR/config" \
        XDG_DATA_HOME="$FORMATION_DIR/share" XDG_RUNTIME_DIR="$FORMATION_DIR/run" \
        PATH="$PG_BIN:/usr/bin:/bin" LC_ALL=C PGHOST="$FORMATION_DIR" PGUSER=postgres "$@"
}

# formation_sql PORT SQL [DATABASE]: one statement's rows, unaligned, as the superuser.
formation_sql() {
    formation_run psql -X -h 127.0.0.1 -p "$1" -d "${3:-ridewatch}" -v ON_ERROR_STOP=1 -Atc "$2"
}

# A cluster made with initdb, its socket in the formation's folder, for pg_autoctl to take on.
formation_initdb() {
    formation_run initdb -D "$FORMATION_DIR/$1" -U postgres --auth=trust --no-sync -E UTF8 --locale=C \
        >"$FORMATION_DIR/$1-initdb.log" 2>&1 || { cat "$FORMATION_DIR/$1-initdb.log" >&2; return 1; }
    printf "unix_socket_directories = '%s'\nlisten_addresses = '127.0.0.1'\nlog_connections = on\n" \
        "$FORMATION_DIR" | formation_run sh -c "cat >> '$FORMATION_DIR/$1/postgresql.conf'"
}

formation_start_service() {
    formation_run pg_autoctl run --pgdata "$FORMATION_DIR/$1" >>"$FORMATION_DIR/$1-run.log" 2>&1 &
}

# formation_state NAME: the node's reported state as the monitor has it (primary, secondary, ...).
formation_state() {
    formation_sql "$MONITOR_PORT" "SELECT reportedstate FROM pgautofailover.node WHERE nodename = '$1'" pg_auto_failover
}

# formation_wait_state NAME STATE SECONDS
formation_wait_state() {
    tries=$(( $3 * 5 ))
    until [ "$(formation_state "$1" 2>/dev/null)" = "$2" ]; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { echo "formation: $1 is not $2 after $3 s" >&2; return 1; }
        sleep 0.2
    done
}

office_formation_start() {
    FORMATION_DIR="$WORK/pgaf"
    mkdir -p "$FORMATION_DIR/run" && chmod 700 "$FORMATION_DIR/run"
    if [ "$(id -u)" -eq 0 ]; then
        chown -R nobody:nogroup "$FORMATION_DIR" && chmod 755 "$WORK"
    fi
    MONITOR_PORT=$(office_free_port)
    NODE1_PORT=$(office_free_port)
    NODE2_PORT=$(office_free_port)
    office_formation_watchdog
    formation_initdb monitor || return 1
    formation_run pg_autoctl create monitor --pgdata "$FORMATION_DIR/monitor" --pgport "$MONITOR_PORT" \
        --hostname 127.0.0.1 --auth trust --no-ssl >"$FORMATION_DIR/monitor-create.log" 2>&1 \
        || { tail -n 20 "$FORMATION_DIR/monitor-create.log" >&2; return 1; }
    formation_run pg_autoctl config set --pgdata "$FORMATION_DIR/monitor" postgresql.listen_addresses 127.0.0.1 >/dev/null
    formation_start_service monitor
    tries=150
    until formation_sql "$MONITOR_PORT" "SELECT 1" pg_auto_failover >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { echo "formation: the monitor node did not start" >&2; return 1; }
        sleep 0.2
    done
    if [ "${FORMATION_QUICK:-}" = 1 ]; then
        for setting in health_check_period=1000 health_check_timeout=1000 health_check_max_retries=1 \
            health_check_retry_delay=500 node_considered_unhealthy_timeout=3000 primary_demote_timeout=5000; do
            formation_sql "$MONITOR_PORT" "ALTER SYSTEM SET pgautofailover.${setting%%=*} = ${setting#*=}" pg_auto_failover \
                >/dev/null || return 1
        done
        formation_sql "$MONITOR_PORT" "SELECT pg_reload_conf()" pg_auto_failover >/dev/null
    fi
    monitor_uri="postgres://autoctl_node@127.0.0.1:$MONITOR_PORT/pg_auto_failover?sslmode=disable"
    formation_initdb node1 || return 1
    n=1
    for port in "$NODE1_PORT" "$NODE2_PORT"; do
        formation_run pg_autoctl create postgres --pgdata "$FORMATION_DIR/node$n" --pgport "$port" \
            --listen 127.0.0.1 --hostname 127.0.0.1 --name "node$n" --username postgres --dbname ridewatch \
            --monitor "$monitor_uri" --auth trust --no-ssl >"$FORMATION_DIR/node$n-create.log" 2>&1 \
            || { tail -n 20 "$FORMATION_DIR/node$n-create.log" >&2; return 1; }
        # The node's own side of a partition: a primary cut off from the monitor and its standby
        # stops taking writes this soon (s).
        [ "${FORMATION_QUICK:-}" = 1 ] && formation_run pg_autoctl config set --pgdata "$FORMATION_DIR/node$n" \
            timeout.network_partition_timeout 3 >/dev/null
        formation_start_service "node$n"
        if [ "$n" = 1 ]; then
            formation_wait_state node1 single 60 || { tail -n 20 "$FORMATION_DIR/node1-run.log" >&2; return 1; }
        fi
        n=2
    done
    formation_wait_state node2 secondary 120 || { tail -n 20 "$FORMATION_DIR/node2-run.log" >&2; return 1; }
    formation_wait_state node1 primary 60 || return 1
    FORMATION_URI=$(formation_run pg_autoctl show uri --pgdata "$FORMATION_DIR/monitor" --formation default)
    FORMATION_ADMIN="$FORMATION_URI&user=postgres"
}

# The processes of a node's pg_autoctl service: its supervisor, then the services it started.
formation_services() {
    pidfile="$FORMATION_DIR/run/pg_autoctl$FORMATION_DIR/$1/pg_autoctl.pid"
    [ -f "$pidfile" ] || return 0
    head -n 1 "$pidfile"
    sed -n '6,$p' "$pidfile" | cut -d' ' -f1
}

# office_node_die NAME: the node's host dies: its keeper frozen (SIGSTOP), its PostgreSQL
# killed outright (SIGKILL), every process of the server with it.
office_node_die() {
    services=$(formation_services "$1")
    # shellcheck disable=SC2086
    kill -STOP $services
    postmaster=$(head -n 1 "$FORMATION_DIR/$1/postmaster.pid")
    # shellcheck disable=SC2086
    kill -KILL "$postmaster" $(ps -o pid= --ppid "$postmaster") 2>/dev/null || true
}

# office_node_wake NAME: the dead host is back: its keeper goes on and starts its PostgreSQL.
office_node_wake() {
    # shellcheck disable=SC2086
    kill -CONT $(formation_services "$1") 2>/dev/null || true
}

# office_formation_primary: the port of the node that is primary now.
office_formation_primary() {
    formation_sql "$MONITOR_PORT" "SELECT nodeport FROM pgautofailover.node WHERE reportedstate IN
        ('primary', 'wait_primary', 'single') AND goalstate IN ('primary', 'wait_primary', 'single')" pg_auto_failover
}

office_formation_stop() {
    [ -n "$FORMATION_DIR" ] || return 0
    for node in node1 node2 monitor; do
        office_node_wake "$node"
        formation_run pg_autoctl stop --pgdata "$FORMATION_DIR/$node" --immediate >/dev/null 2>&1 || true
    done
    office_formation_reap
    # The watchdog goes by the pid files: once the processes are gone, so are they, so that it
    # never signals a process that took one of their numbers since.
    rm -rf "$FORMATION_DIR/run" "$FORMATION_DIR"/*/postmaster.pid
    FORMATION_DIR=""
}

# Waits a while for every process of the formation to end, then kills what is left.
office_formation_reap() {
    for node in node1 node2 monitor; do
        for pid in $(formation_services "$node") $(head -n 1 "$FORMATION_DIR/$node/postmaster.pid" 2>/dev/null); do
            tries=100
            while kill -0 "$pid" 2>/dev/null && [ "$tries" -gt 0 ]; do sleep 0.1; tries=$((tries - 1)); done
            kill -KILL "$pid" 2>/dev/null || true
        done
    done
}

# A detached shell that outlives a caller killed outright (a test's time-out) and then stops
# the formation's processes, named by their pid files.
office_formation_watchdog() {
    caller=${FORMATION_OWNER:-$$}
    setsid sh -c '
        caller=$1; dir=$2
        while kill -0 "$caller" 2>/dev/null; do sleep 1; done
        for node in node1 node2 monitor; do
            pidfile="$dir/run/pg_autoctl$dir/$node/pg_autoctl.pid"
            for pid in $(head -n 1 "$pidfile" 2>/dev/null) $(sed -n "6,\$p" "$pidfile" 2>/dev/null | cut -d" " -f1) \
                $(head -n 1 "$dir/$node/postmaster.pid" 2>/dev/null); do
                kill -CONT "$pid" 2>/dev/null; kill -KILL "$pid" 2>/dev/null
            done
        done
        rm -rf -- "$dir"' formation-watchdog "$caller" "$FORMATION_DIR" </dev/null >/dev/null 2>&1 &
}
