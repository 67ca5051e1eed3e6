#!/bin/sh
# The packages as a user gets them: makes the .deb and the portable archive from the build
# tree, checks their contents and metadata, validates the menu entry and the AppStream data,
# then logs in against ridewatch-sim (the build's: the packages do not hold it) on a private
# X server twice: from the unpacked archive (every file beside the executable) and from the
# .deb's unpacked tree (marked as installed: the operator's files go to the XDG folders, the
# deployment settings come from the tree's own etc/ridewatch, never from the computer's, and
# no update is looked for).
#
# The .deb is made while the archive is checked and logged in from, then checked in turn.
#
# Usage: tst_package.sh BUILD_DIR VERSION SOURCE_DIR
set -eu
BUILD=$(cd "$1" && pwd)
VERSION=$2
SOURCE=$(cd "$3" && pwd)
APP_ID=org.ridewatch.Monitor
DEB=ridewatch_${VERSION}_amd64.deb
ARCHIVE=ridewatch-${VERSION}-linux-x86_64

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ridewatch-package.XXXXXX")
. "$SOURCE/scripts/session-kit.sh"
MONITOR=""
CPACK_DEB=""
CPACK_TGZ=""
cleanup() {
    for pid in $CPACK_DEB $CPACK_TGZ; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ -n "$MONITOR" ]; then
        kill "$MONITOR" 2>/dev/null || true
        wait "$MONITOR" 2>/dev/null || true
    fi
    session_stop
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

failures=0
fail() {
    echo "FAIL: $1" >&2
    failures=$((failures + 1))
}
check() {
    what=$1
    shift
    if "$@" >/dev/null 2>&1; then echo "PASS: $what"; else fail "$what"; fi
}

# --- the packages ------------------------------------------------------------------------
# The archive first; the .deb is made in the background (each in a folder of its own) while
# the archive is checked and started. Not both at once: each cpack run first builds the
# tree's preinstall target, and two builds must not share one tree.
cpack -G TGZ -B "$WORK/out-tgz" --config "$BUILD/CPackConfig.cmake" >"$WORK/cpack-tgz.log" 2>&1 &
CPACK_TGZ=$!
# Waits for the cpack run $1 (DEB or TGZ) and checks that it made $2.
packaged() {
    eval "pid=\$CPACK_$1"
    status=0
    wait "$pid" || status=$?
    eval "CPACK_$1="
    if [ "$status" -ne 0 ]; then
        cat "$WORK/cpack-$(echo "$1" | tr A-Z a-z).log" >&2
        echo "FAIL: cpack -G $1" >&2
        exit 1
    fi
    [ -f "$2" ] || { ls "$(dirname "$2")" >&2; echo "FAIL: no $2" >&2; exit 1; }
}

# --- the archive ---------------------------------------------------------------------------
packaged TGZ "$WORK/out-tgz/$ARCHIVE.tar.gz"
cpack -G DEB -B "$WORK/out-deb" --config "$BUILD/CPackConfig.cmake" >"$WORK/cpack-deb.log" 2>&1 &
CPACK_DEB=$!
tar -tvzf "$WORK/out-tgz/$ARCHIVE.tar.gz" > "$WORK/tar-list"
for path in ridewatch ridewatch-update ridewatch-geo ridewatch-history map-page/index.html \
            map-page/leaflet/leaflet.js map-page/leaflet/leaflet.css map-page/leaflet/leaflet.markercluster.js \
            map-page/leaflet/MarkerCluster.css map-page/leaflet/MarkerCluster.Default.css \
            map-page/leaflet/images/marker-icon.png map-page/leaflet/COPYRIGHT.leaflet; do
    check "the archive holds $ARCHIVE/$path" sh -c "awk '{print \$NF}' '$WORK/tar-list' | grep -qx '$ARCHIVE/$path'"
done
check "the archive holds no simulator" sh -c "! grep -q 'ridewatch-sim' '$WORK/tar-list'"
check "the archive holds no links" sh -c "! grep -q '^l' '$WORK/tar-list'"
check "the archive is not marked as installed" sh -c "! grep -q 'ridewatch.installed' '$WORK/tar-list'"
check "the archive holds only its program folder" sh -c "awk '{print \$NF}' '$WORK/tar-list' | grep -v '^$ARCHIVE/' | grep -q . && exit 1 || exit 0"

# --- logging in from each ------------------------------------------------------------------
mkdir "$WORK/portable"
tar -xzf "$WORK/out-tgz/$ARCHIVE.tar.gz" -C "$WORK/portable"
PORTABLE="$WORK/portable/$ARCHIVE"

session_start_x || exit 1
# One staff member keeps the simulator's log short; --verbose logs each web request.
session_start_sim "$BUILD/bin/ridewatch-sim" --staff 1 --verbose || exit 1

# Runs the monitor ($1) with its own user folders under $2 and the deployment folder $3 in
# place of /etc/ridewatch until the simulator has accepted its connection (after an admitted
# login) or 60 seconds have passed.
login_run() {
    program=$1
    home=$2
    system_conf=$3
    mkdir -p "$home/runtime"
    chmod 700 "$home/runtime"
    logins_before=$(grep -c '^conn demo' "$WORK/sim.log" || true)
    HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
    XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" RIDEWATCH_SYSTEM_CONFIG_DIR="$system_conf" \
    QT_QPA_PLATFORM=xcb \
        "$program" </dev/null >"$home/monitor.log" 2>&1 &
    MONITOR=$!
    ok=0
    if wait_for 600 has_window '^로그인$'; then
        sleep 0.5
        session_type_login
        if wait_for 600 sh -c "[ \$(grep -c '^conn demo' '$WORK/sim.log') -gt $logins_before ]"; then
            ok=1
        fi
    fi
    kill "$MONITOR" 2>/dev/null || true
    wait "$MONITOR" 2>/dev/null || true
    MONITOR=""
    if [ "$ok" -ne 1 ]; then
        echo "--- monitor" >&2; cat "$home/monitor.log" >&2
        echo "--- simulator" >&2; tail -n 20 "$WORK/sim.log" >&2
        return 1
    fi
}
update_checks() { grep -c '^http .*/smartupdate/' "$WORK/sim.log" || true; }
remembered_id() { grep -q '^C_I=.' "$1"; }

# The portable folder: its ridewatch.conf, settings and update check beside the executable.
session_write_conf "$PORTABLE/ridewatch.conf"
checks_before=$(update_checks)
if login_run "$PORTABLE/ridewatch" "$WORK/home-portable" "$WORK/no-system-conf"; then
    echo "PASS: login from the unpacked archive"
    check "portable: ridewatch.ini beside the executable" remembered_id "$PORTABLE/ridewatch.ini"
    check "portable: nothing in the user's folders" test ! -e "$WORK/home-portable/config/ridewatch"
    check "portable: the update was looked for" test "$(update_checks)" -gt "$checks_before"
else
    fail "login from the unpacked archive"
fi

# --- the .deb ----------------------------------------------------------------------------
packaged DEB "$WORK/out-deb/$DEB"
field() { dpkg-deb -f "$WORK/out-deb/$DEB" "$1"; }
check "package name" test "$(field Package)" = ridewatch
check "package version" test "$(field Version)" = "$VERSION"
check "package architecture" test "$(field Architecture)" = amd64
DEPENDS=$(field Depends)
for dep in libqt6widgets6 libqt6webenginecore6 libqt6network6 libqt6sql6 libsodium23 libc6 \
           libjs-leaflet libjs-leaflet.markercluster fonts-nanum libqt6sql6-sqlite libqt6webenginecore6-bin; do
    check "Depends names $dep" sh -c "echo '$DEPENDS' | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx '$dep'"
done

dpkg-deb -c "$WORK/out-deb/$DEB" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' > "$WORK/deb-files"
for path in ./opt/ridewatch/ridewatch ./opt/ridewatch/ridewatch-update ./opt/ridewatch/ridewatch-geo \
            ./opt/ridewatch/ridewatch-history "./usr/bin/ridewatch-history -> ../../opt/ridewatch/ridewatch-history" \
            ./opt/ridewatch/map-page/index.html ./opt/ridewatch/map-page/map.js \
            ./opt/ridewatch/map-page/map.css ./opt/ridewatch/ridewatch.installed \
            "./opt/ridewatch/map-page/leaflet -> /usr/share/javascript/leaflet" \
            "./usr/bin/ridewatch -> ../../opt/ridewatch/ridewatch" \
            "./usr/bin/ridewatch-geo -> ../../opt/ridewatch/ridewatch-geo" \
            ./usr/share/applications/$APP_ID.desktop ./usr/share/metainfo/$APP_ID.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/$APP_ID.svg ./usr/share/icons/hicolor/48x48/apps/$APP_ID.png \
            ./usr/share/icons/hicolor/256x256/apps/$APP_ID.png ./etc/ridewatch/ridewatch.conf; do
    check "the .deb holds $path" grep -qxF "$path" "$WORK/deb-files"
done
check "the .deb holds no simulator" sh -c "! grep -q 'ridewatch-sim' '$WORK/deb-files'"
check "the .deb holds no copied Leaflet" sh -c "! grep -q 'leaflet/leaflet.js' '$WORK/deb-files'"
check "the .deb holds nothing of the portable folder" sh -c "! grep -qx './ridewatch' '$WORK/deb-files'"
dpkg-deb -e "$WORK/out-deb/$DEB" "$WORK/control"
check "the settings for all users are a conffile" grep -qx /etc/ridewatch/ridewatch.conf "$WORK/control/conffiles"

dpkg-deb -x "$WORK/out-deb/$DEB" "$WORK/root"
check "the menu entry validates" desktop-file-validate "$WORK/root/usr/share/applications/$APP_ID.desktop"
check "the menu entry starts ridewatch" grep -qx 'Exec=ridewatch' "$WORK/root/usr/share/applications/$APP_ID.desktop"
check "the AppStream data validates" appstreamcli validate --no-net "$WORK/root/usr/share/metainfo/$APP_ID.metainfo.xml"
check "the AppStream data carries the version" grep -q "version=\"$VERSION\"" "$WORK/root/usr/share/metainfo/$APP_ID.metainfo.xml"
check "a 48 pixel icon" sh -c "file '$WORK/root/usr/share/icons/hicolor/48x48/apps/$APP_ID.png' | grep -q '48 x 48'"

# The installed tree, started through its link on the PATH, with the tree's etc/ridewatch in
# place of the computer's: the settings for every user there (the simulator, but a dispatch
# port nobody listens on), then the user's ridewatch.conf, whose dispatch port wins. The login
# reaches the simulator only when both files are read.
INSTALLED="$WORK/root/opt/ridewatch"
session_write_conf "$WORK/root/etc/ridewatch/ridewatch.conf"
sed -i 's/^dispatch_port=.*/dispatch_port=1/' "$WORK/root/etc/ridewatch/ridewatch.conf"
mkdir -p "$WORK/home-installed/config/ridewatch"
printf '[settings]\ndispatch_port=%s\n' "$(sim_port dispatch)" > "$WORK/home-installed/config/ridewatch/ridewatch.conf"
checks_before=$(update_checks)
if login_run "$WORK/root/usr/bin/ridewatch" "$WORK/home-installed" "$WORK/root/etc/ridewatch"; then
    echo "PASS: login from the installed tree"
    check "installed: ridewatch.ini in XDG_CONFIG_HOME" remembered_id "$WORK/home-installed/config/ridewatch/ridewatch.ini"
    check "installed: the log folder in XDG_STATE_HOME" test -d "$WORK/home-installed/state/ridewatch"
    check "installed: nothing written to the program folder" sh -c "! ls '$INSTALLED' | grep -qi -e '\.ini\$' -e '\.log\$'"
    check "installed: no update was looked for" test "$(update_checks)" -eq "$checks_before"
else
    fail "login from the installed tree"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all package checks passed"
