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
