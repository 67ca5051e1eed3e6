#pragma once
// Deployment settings from ridewatch.conf (section [settings]), read once at start. A missing
// file or key gives the default; a malformed value gives one line on standard error naming the
// key, and the default. Values are taken raw: commas, quotes and semicolons are plain text.

#include <QString>
#include <QStringList>

struct AppConfig {
    QString web_host = QStringLiteral("127.0.0.1");
    int web_http_port = 80;
    int web_https_port = 443;
    QString ca_file;                 // PEM file of extra certificate authorities to trust
    qint64 date_offset = 0;          // added to the date in the login request
    QString support_phone;
    int remote_debugging_port = 0;   // 0 opens none
    QString update_public_key;       // Base64 Ed25519 key; empty: never install an update
    // Largest update package the monitor downloads and the installer, which holds it in
    // memory, accepts; a larger announced size is refused before anything is downloaded.
    qint64 update_max_package_bytes = 512LL * 1024 * 1024;
    // "auto" (each received line as UTF-8 when valid, else CP949; we answer in the server's),
    // or "utf-8" or "cp949" both ways.
    QString wire_encoding = QStringLiteral("auto");
    int max_line_bytes = 65536;
    int dispatch_port = 26200;
    // TCP keepalive on the dispatch link: a peer gone without a word is noticed after about
    // idle + interval * probes seconds. 0 idle seconds turns keepalive off.
    int keepalive_idle_seconds = 30;
    int keepalive_interval_seconds = 10;
    int keepalive_probes = 3;
    // Calls into the map page and changes of the staff list gather this long and then go
    // out together (one script run, one repaint); 0 sends and repaints each change at once.
    int map_batch_ms = 40;
    // A listed member without a report for this many seconds is shown stale (grey), then
    // lost (red); 0 turns that state off.
    int stale_after_s = 60;
    int lost_after_s = 300;
    // A listed member moved when more than moved_m KATEC metres from where they stood; one
    // reporting without a move for stopped_after_s is stopped (0: never). Within
    // store_radius_m of the store is at the store (0: never); leaving takes 1.3 times it.
    int moved_m = 30;
    int stopped_after_s = 300;
    int store_radius_m = 150;
    // Faster than speed_limit_kmh for overspeed_after_s is overspeed, over once under it as
    // long again; a jump implying more than max_plausible_kmh is a GPS glitch. Staying within
    // stop_radius_m for customer_stop_s outside the store on a round is a stop (a delivery).
    // A round waits round_resume_s for a member who went off-line or silent on it. The
    // business day begins at day_starts_at local time (minutes after midnight here; "06:00"
    // in the file).
    int speed_limit_kmh = 60;
    int overspeed_after_s = 10;
    int max_plausible_kmh = 150;
    int customer_stop_s = 30;
    int stop_radius_m = 40;
    int round_resume_s = 900;
    // A stop outside the store longer than long_stop_min is on a report's safety list.
    int long_stop_min = 10;
    int day_starts_at_min = 6 * 60;
    // Most members the staff list holds; a phone reporting for the first time while the list
    // is full is neither listed nor shown on the map (members already listed keep updating).
    int max_staff = 100000;
    // A short sound with the notice that an accepted dispatch link dropped or came back.
    bool alert_sound = false;
    // The kinds of event announced with a tray notice (and the sound), comma-separated:
    // link_dropped, link_restored, joined, left, stale, lost, stopped, arrived, departed,
    // overspeed, overspeed_end, report_filed, report_failed.
    QString notify_kinds = QStringLiteral("link_dropped,lost");
    // How the map view is drawn: "auto" (Qt Quick's software renderer where OpenGL would be
    // Mesa's software rasteriser or is missing, else OpenGL), "opengl" or "software".
    QString render_backend = QStringLiteral("auto");
    // The position and event history: 0 keeps none. Rows older than history_days are pruned;
    // a report that moved less than history_min_move_m metres within history_min_interval_s
    // of the member's last stored point is not stored again. trail_minutes of it is drawn.
    // The file holds at most history_max_mb: the oldest days go first.
    bool history = true;
    int history_days = 7;
    int history_max_mb = 2048;
    int history_min_move_m = 10;
    int history_min_interval_s = 30;
    int trail_minutes = 30;
    // An office's shared history: a libpq connection string or URI of its PostgreSQL database
    // (no password in it: libpq's password or service file, or the secret store, holds that);
    // empty keeps the history in this PC's file. Of the monitors of one store, one records;
    // another takes over within office_takeover_s when it stops.
    QString history_database;
    int office_takeover_s = 10;
    // Where the monitor that records files each ended business day's report (CSV and PDF);
    // empty files nothing.
    QString report_folder;

    // ridewatch.conf in programDir.
    static AppConfig load(const QString& programDir);
    // The files in order; a key in a later file replaces the same key of an earlier one.
    // Files that do not exist or cannot be read are passed over.
    static AppConfig fromFiles(const QStringList& paths);
    static QString fileName() { return QStringLiteral("ridewatch.conf"); }
};
