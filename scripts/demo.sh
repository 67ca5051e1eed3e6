#!/bin/sh
# The monitor against the bundled simulator (web service, map page, dispatch server with 30
# staff riding delivery rounds at speeds of their own, a few of them now and then far too
# fast, one dropping off the link every 40 s for a while, and three who fall silent after
# joining, so the list shows them going stale and then lost). The simulator's first lines say
# who does what; they are shown before the monitor starts. Closing the monitor stops the
# simulator.
set -eu
cd "$(dirname "$0")/.."
# Only what the demo runs: the monitor, the simulator, the update installer and the map page.
scripts/build.sh ridewatch ridewatch-sim ridewatch-update rw_map_page

BIN="$PWD/build/bin"
HTTP_PORT=${RIDEWATCH_DEMO_HTTP_PORT:-18080}
HTTPS_PORT=${RIDEWATCH_DEMO_HTTPS_PORT:-18443}
DISPATCH_PORT=${RIDEWATCH_DEMO_DISPATCH_PORT:-26200}
# The simulated dispatch server writes the Korean code page, as servers of its kind commonly
# do; the monitor finds that out by itself (wire_encoding=auto).
ENCODING=${RIDEWATCH_DEMO_ENCODING:-cp949}
RUN="$BIN/demo-run"
mkdir -p "$RUN"

cat > "$BIN/ridewatch.conf" <<CONF
[settings]
web_host=127.0.0.1
web_http_port=$HTTP_PORT
web_https_port=$HTTPS_PORT
ca_file=$RUN/sim-ca.pem
support_phone=1588-0000
dispatch_port=$DISPATCH_PORT
CONF
# Lines of the user's own (history_database, say) survive the demo's rewriting in demo-extra.conf.
[ -f "$BIN/demo-extra.conf" ] && cat "$BIN/demo-extra.conf" >> "$BIN/ridewatch.conf"

"$BIN/ridewatch-sim" --http-port "$HTTP_PORT" --https-port "$HTTPS_PORT" \
    --dispatch-port "$DISPATCH_PORT" --ca-out "$RUN/sim-ca.pem" --staff 30 --quiet 3 --encoding "$ENCODING" \
    > "$RUN/sim.log" 2>&1 &
SIM=$!
trap 'kill "$SIM" 2>/dev/null || true; wait "$SIM" 2>/dev/null || true' EXIT INT TERM

i=0
until grep -q '^ready' "$RUN/sim.log" 2>/dev/null; do
    if ! kill -0 "$SIM" 2>/dev/null; then
        echo "demo: the simulator did not start:" >&2
        cat "$RUN/sim.log" >&2
        exit 1
    fi
    i=$((i + 1))
    [ "$i" -gt 100 ] && { echo "demo: the simulator did not become ready" >&2; exit 1; }
    sleep 0.1
done

# Who rides how fast, who speeds, who stands first, who is silent, and the drops.
sed -n '/^ready/q; s/^/demo: /p' "$RUN/sim.log"
echo "demo: log in with ID demo and password demo1234"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: no display found; running under Xvfb (nothing will be visible)" >&2
    xvfb-run -a -s "-screen 0 1280x800x24" "$BIN/ridewatch"
else
    "$BIN/ridewatch"
fi
