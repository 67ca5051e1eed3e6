#!/bin/sh
# Installs every Debian package that building, testing, benchmarking and the demo need.
# Idempotent: does nothing when all are present; runs apt-get update only when one is missing.
set -eu

PACKAGES="
build-essential cmake pkg-config git
qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-l10n-tools
qt6-declarative-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev qt6-httpserver-dev qt6-websockets-dev
libgl-dev libxkbcommon-dev
libsodium-dev libsecret-1-dev qtkeychain-qt6-dev
fonts-nanum
libjs-leaflet libjs-leaflet.markercluster
libbenchmark-dev
postgresql-15 libqt6sql6-psql libpq-dev
postgresql-15-auto-failover pg-auto-failover-cli
qt6-charts-dev poppler-utils
libproj-dev proj-bin python3-gpxpy
clang libfuzzer-14-dev libclang-rt-14-dev
xvfb xauth openssl tar
gnome-keyring dbus ccache at-spi2-core libglib2.0-bin
xdotool x11-apps netpbm trayer gpsbabel
dpkg-dev desktop-file-utils appstream librsvg2-bin file
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
echo "install-deps: installing$missing" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
