// Reading ridewatch.conf: raw values, names in any case, malformed values that fall back to
// their default with one line on standard error, and several files where later keys win.

#include "common/AppConfig.h"
#include "tests/common/StderrCapture.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Gives one setting as text, whatever its type in AppConfig, so that values() can compare numbers,
// switches and strings through a single "expected" column. The map is built afresh from the given
// config on every call, so it never holds values of an earlier one.
QString Field(const AppConfig& c, const QString& key)
{
    // Each name must be spelled as in the rows of values_data(), in lower case, since the lookup
    // is exact. The bool members go through int to show as "1" or "0". The start of the day is
    // held in minutes and put back into clock form: 270 gives 270 / 60 = 4 and 270 % 60 = 30, each
    // padded to two digits, so "04:30".
    const QHash<QString, QString> fields = {
        {QStringLiteral("web_host"), c.web_host},
        {QStringLiteral("web_http_port"), QString::number(c.web_http_port)},
        {QStringLiteral("web_https_port"), QString::number(c.web_https_port)},
        {QStringLiteral("ca_file"), c.ca_file},
        {QStringLiteral("date_offset"), QString::number(c.date_offset)},
        {QStringLiteral("support_phone"), c.support_phone},
        {QStringLiteral("remote_debugging_port"), QString::number(c.remote_debugging_port)},
        {QStringLiteral("update_public_key"), c.update_public_key},
        {QStringLiteral("update_max_package_bytes"), QString::number(c.update_max_package_bytes)},
        {QStringLiteral("wire_encoding"), c.wire_encoding},
        {QStringLiteral("max_line_bytes"), QString::number(c.max_line_bytes)},
        {QStringLiteral("dispatch_port"), QString::number(c.dispatch_port)},
        {QStringLiteral("keepalive_idle_seconds"), QString::number(c.keepalive_idle_seconds)},
        {QStringLiteral("keepalive_interval_seconds"), QString::number(c.keepalive_interval_seconds)},
        {QStringLiteral("keepalive_probes"), QString::number(c.keepalive_probes)},
        {QStringLiteral("map_batch_ms"), QString::number(c.map_batch_ms)},
        {QStringLiteral("stale_after_s"), QString::number(c.stale_after_s)},
        {QStringLiteral("lost_after_s"), QString::number(c.lost_after_s)},
        {QStringLiteral("moved_m"), QString::number(c.moved_m)},
        {QStringLiteral("stopped_after_s"), QString::number(c.stopped_after_s)},
        {QStringLiteral("store_radius_m"), QString::number(c.store_radius_m)},
        {QStringLiteral("speed_limit_kmh"), QString::number(c.speed_limit_kmh)},
        {QStringLiteral("overspeed_after_s"), QString::number(c.overspeed_after_s)},
        {QStringLiteral("max_plausible_kmh"), QString::number(c.max_plausible_kmh)},
        {QStringLiteral("customer_stop_s"), QString::number(c.customer_stop_s)},
        {QStringLiteral("stop_radius_m"), QString::number(c.stop_radius_m)},
        {QStringLiteral("round_resume_s"), QString::number(c.round_resume_s)},
        {QStringLiteral("long_stop_min"), QString::number(c.long_stop_min)},
        {QStringLiteral("day_starts_at"), QStringLiteral("%1:%2").arg(c.day_starts_at_min / 60, 2, 10, QLatin1Char('0'))
                                              .arg(c.day_starts_at_min % 60, 2, 10, QLatin1Char('0'))},
        {QStringLiteral("alert_sound"), QString::number(int(c.alert_sound))},
        {QStringLiteral("notify_kinds"), c.notify_kinds},
        {QStringLiteral("render_backend"), c.render_backend},
        {QStringLiteral("max_staff"), QString::number(c.max_staff)},
        {QStringLiteral("history"), QString::number(int(c.history))},
        {QStringLiteral("history_days"), QString::number(c.history_days)},
        {QStringLiteral("history_max_mb"), QString::number(c.history_max_mb)},
        {QStringLiteral("history_min_move_m"), QString::number(c.history_min_move_m)},
        {QStringLiteral("history_min_interval_s"), QString::number(c.history_min_interval_s)},
        {QStringLiteral("trail_minutes"), QString::number(c.trail_minutes)},
        {QStringLiteral("report_folder"), c.report_folder},
    };
    // The marker matches no expected value, so a row with a name absent from the map fails in
    // values(). In missingFileGivesTheDefaults() both sides would give this same marker and
    // compare equal, so a key listed there must have its entry above.
    return fields.value(key, QStringLiteral("<no such field>"));
}

} // namespace

// The folder lives as long as the test object and is shared by all rows and test functions. Files
// written by one of them are still there for the next, which is why a test that needs an empty
// folder makes its own.
class TestAppConfig : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Puts a settings file into the shared folder and returns its full path, which the tests later
    // look for in the complaints. A failure ends the whole run through qFatal, because QVERIFY
    // leaves its function with a bare return and cannot be used in one that returns a value.
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        // values() writes the same file name for every row, so the former content has to go: the
        // rest of a longer earlier row would otherwise be read as part of this one. The size check
        // also catches a write that was cut short.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        // Leaving the function destroys the QFile, which flushes and closes it, so the content is
        // on disk before the caller loads it.
        return path;
    }

private Q_SLOTS:
    // Each row is a complete settings file, the key to look at, the text Field() must give for it
    // and the default that the complaint must quote. Rows are independent: every one is loaded
    // into a new AppConfig.
    void values_data()
    {
        // The names and types of the columns must agree with the QFETCH lines in values(); a
        // mismatch stops the test at run time, not at compile time.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("defaultShown");  // null: no complaint expected

        // Null, not merely empty: values() decides by isNull(), so an empty but non-null text in
        // the last column would still demand a complaint.
        const QString none;
        // Streams the cells in the order in which the columns were added. The key converts from
        // Latin-1, enough for the plain ASCII names, while the body stays as bytes, so that a row
        // controls the encoding and line ends of its file exactly.
        auto row = [](const char* name, const QByteArray& body, const char* key, const QString& expected,
                      const QString& defaultShown) {
            QTest::newRow(name) << body << QString::fromLatin1(key) << expected << defaultShown;
        };
        // Values are raw text.
        row("comma in the phone", "[settings]\nsupport_phone=1588-0000, ext 2\n", "support_phone",
            QStringLiteral("1588-0000, ext 2"), none);
        // A semicolon inside a value belongs to it; only the row "commented out", where it starts
        // the line, has it hide a key.
        row("semicolon in a path", "[settings]\nca_file=/etc/ssl/my;ca.pem\n", "ca_file",
            QStringLiteral("/etc/ssl/my;ca.pem"), none);
        // Behind the C++ escapes the file holds "C:\certs\new.pem" with its quotes. They stay in
        // the value, and the \n of \new must not turn into a line break.
        row("quotes and backslashes", "[settings]\nca_file=\"C:\\certs\\new.pem\"\n", "ca_file",
            QStringLiteral("\"C:\\certs\\new.pem\""), none);
        // Only the first equals sign separates key from value, so the two at the end of the text
        // survive while the spaces around it go.
        row("equals signs kept, spaces trimmed", "[settings]\nupdate_public_key=  abc+/de==  \n", "update_public_key",
            QStringLiteral("abc+/de=="), none);
        row("Korean text", "[settings]\nsupport_phone=고객센터 1588-0000\n", "support_phone",
            QStringLiteral("고객센터 1588-0000"), none);
        row("a folder with spaces and Korean", "[settings]\nreport_folder=/srv/매장 리포트\n", "report_folder",
            QStringLiteral("/srv/매장 리포트"), none);
        // Where keys are found.
        row("names in any case", "[Settings]\nWEB_HTTP_PORT=8080\n", "web_http_port", QStringLiteral("8080"), none);
        // A byte-order mark left in place would hide the section header, and the port would stay
        // at 443; a carriage return left on the value would make it no number. The hex escape ends
        // before the bracket only because that is no hex digit: a letter from a to f there would
        // be drawn into it.
        row("CR LF and a byte-order mark", "\xEF\xBB\xBF[settings]\r\nweb_https_port=8443\r\n", "web_https_port",
            QStringLiteral("8443"), none);
        // In this row and the next two the key does not count, so the port keeps its default of
        // 80, and nothing is reported, since an ignored line is not a malformed value.
        row("other section", "[other]\nweb_http_port=81\n[settings]\n", "web_http_port", QStringLiteral("80"), none);
        row("before any section", "web_http_port=81\n[settings]\n", "web_http_port", QStringLiteral("80"), none);
        row("commented out", "[settings]\n;web_http_port=81\n", "web_http_port", QStringLiteral("80"), none);
        // Within one file the first of two equal keys wins. Between files it is the other way
        // round, as laterFilesWin() checks.
        row("first occurrence counts", "[settings]\ndispatch_port=26201\ndispatch_port=26202\n", "dispatch_port",
            QStringLiteral("26201"), none);
        // An empty host silently means the default, whereas an empty port, further down, is
        // reported.
        row("empty host", "[settings]\nweb_host=\n", "web_host", QStringLiteral("127.0.0.1"), none);
        // Numbers and choices within their range.
        row("debugging port 0", "[settings]\nremote_debugging_port=0\n", "remote_debugging_port", QStringLiteral("0"),
            none);
        row("negative date offset", "[settings]\ndate_offset=-20000000\n", "date_offset",
            QStringLiteral("-20000000"), none);
        // Choices are matched in any case and kept in lower case, so code that reads the member
        // can compare with one spelling.
        row("encoding in capitals", "[settings]\nwire_encoding=CP949\n", "wire_encoding", QStringLiteral("cp949"),
            none);
        row("encoding forced to UTF-8", "[settings]\nwire_encoding=UTF-8\n", "wire_encoding", QStringLiteral("utf-8"),
            none);
        row("encoding auto", "[settings]\nwire_encoding=Auto\n", "wire_encoding", QStringLiteral("auto"), none);
        // The lowest limit accepted; the row with 63 below shows the other side of the bound.
        row("shortest line limit", "[settings]\nmax_line_bytes=64\n", "max_line_bytes", QStringLiteral("64"), none);
        row("alert sound on", "[settings]\nalert_sound=1\n", "alert_sound", QStringLiteral("1"), none);
        // Here empty is a real choice and must stay empty, not fall back to the default list that
        // missingFileGivesTheDefaults() expects.
        row("no notices", "[settings]\nnotify_kinds=\n", "notify_kinds", QString(), none);
        row("notices of members", "[settings]\nnotify_kinds=lost,stale,arrived\n", "notify_kinds",
            QStringLiteral("lost,stale,arrived"), none);
        row("drawing by OpenGL", "[settings]\nrender_backend=opengl\n", "render_backend", QStringLiteral("opengl"), none);
        row("drawing in software, in capitals", "[settings]\nrender_backend=Software\n", "render_backend",
            QStringLiteral("software"), none);
        row("drawing chosen by the monitor", "[settings]\nrender_backend=auto\n", "render_backend", QStringLiteral("auto"),
            none);
        row("keepalive off", "[settings]\nkeepalive_idle_seconds=0\n", "keepalive_idle_seconds", QStringLiteral("0"),
            none);
        // 86400 s is 24 * 3600, the longest idle time accepted; 86401 is refused below.
        row("keepalive idle a day", "[settings]\nkeepalive_idle_seconds=86400\n", "keepalive_idle_seconds",
            QStringLiteral("86400"), none);
        row("keepalive interval", "[settings]\nkeepalive_interval_seconds=1\n", "keepalive_interval_seconds",
            QStringLiteral("1"), none);
        row("keepalive probes", "[settings]\nkeepalive_probes=9\n", "keepalive_probes", QStringLiteral("9"), none);
        // Both ends of the range, 0 and 1000, are accepted; -40 and 1001 are refused below.
        row("page calls at once", "[settings]\nmap_batch_ms=0\n", "map_batch_ms", QStringLiteral("0"), none);
        row("page calls each second", "[settings]\nmap_batch_ms=1000\n", "map_batch_ms", QStringLiteral("1000"),
            none);
        row("never stale", "[settings]\nstale_after_s=0\n", "stale_after_s", QStringLiteral("0"), none);
        row("stale after 5 s", "[settings]\nstale_after_s=5\n", "stale_after_s", QStringLiteral("5"), none);
        row("never lost", "[settings]\nlost_after_s=0\n", "lost_after_s", QStringLiteral("0"), none);
        row("lost after an hour", "[settings]\nLOST_AFTER_S=3600\n", "lost_after_s", QStringLiteral("3600"), none);
        row("moved at 50 m", "[settings]\nmoved_m=50\n", "moved_m", QStringLiteral("50"), none);
        row("never stopped", "[settings]\nstopped_after_s=0\n", "stopped_after_s", QStringLiteral("0"), none);
        row("no store radius", "[settings]\nstore_radius_m=0\n", "store_radius_m", QStringLiteral("0"), none);
        row("store radius 300 m", "[settings]\nstore_radius_m=300\n", "store_radius_m", QStringLiteral("300"), none);
        row("staff cap", "[settings]\nmax_staff=5\n", "max_staff", QStringLiteral("5"), none);
        row("staff cap by default", "[settings]\n", "max_staff", QStringLiteral("100000"), none);
        // 8589934592 is 2 to the power of 33 and does not fit in 32 bits: cut down to them it
        // would become 0. The row holds the whole path from text to member to a wider type.
        row("package cap beyond 4 GiB", "[settings]\nupdate_max_package_bytes=8589934592\n", "update_max_package_bytes",
            QStringLiteral("8589934592"), none);
        row("history off", "[settings]\nhistory=0\n", "history", QStringLiteral("0"), none);
        row("history for a month", "[settings]\nhistory_days=31\n", "history_days", QStringLiteral("31"), none);
        row("history of a gigabyte", "[settings]\nhistory_max_mb=1024\n", "history_max_mb", QStringLiteral("1024"), none);
        // Both keys are set but only the interval is compared; for the distance the row checks
        // just that 0 brings no complaint.
        row("every report kept", "[settings]\nhistory_min_move_m=0\nhistory_min_interval_s=0\n",
            "history_min_interval_s", QStringLiteral("0"), none);
        row("trail of two hours", "[settings]\ntrail_minutes=120\n", "trail_minutes", QStringLiteral("120"), none);
        // Malformed: the default, and a line naming the key.
        row("port beyond 65535", "[settings]\nweb_http_port=70000\n", "web_http_port", QStringLiteral("80"),
            QStringLiteral("80"));
        // 0 is refused for a listening port, though the debugging port above takes it.
        row("port 0", "[settings]\nweb_https_port=0\n", "web_https_port", QStringLiteral("443"), QStringLiteral("443"));
        row("port not a number", "[settings]\ndispatch_port=eighty\n", "dispatch_port", QStringLiteral("26200"),
            QStringLiteral("26200"));
        // The value is refused as a whole: neither read up to the comma as 26 nor joined to 26200
        // in silence. The result equals the default either way, so the complaint is what proves
        // the refusal.
        row("port with a comma", "[settings]\ndispatch_port=26,200\n", "dispatch_port", QStringLiteral("26200"),
            QStringLiteral("26200"));
        row("empty port", "[settings]\nweb_http_port=\n", "web_http_port", QStringLiteral("80"), QStringLiteral("80"));
        // The default is 0 as well, so clamping -1 to 0 would give the same value; only the
        // expected complaint tells the two apart.
        row("negative debugging port", "[settings]\nremote_debugging_port=-1\n", "remote_debugging_port",
            QStringLiteral("0"), QStringLiteral("0"));
        row("date offset not a number", "[settings]\ndate_offset=1.5\n", "date_offset", QStringLiteral("0"),
            QStringLiteral("0"));
        row("unknown encoding", "[settings]\nwire_encoding=latin1\n", "wire_encoding", QStringLiteral("auto"),
            QStringLiteral("auto"));
        row("line limit too small", "[settings]\nmax_line_bytes=63\n", "max_line_bytes", QStringLiteral("65536"),
            QStringLiteral("65536"));
        row("staff cap 0", "[settings]\nmax_staff=0\n", "max_staff", QStringLiteral("100000"),
            QStringLiteral("100000"));
        row("alert sound as a word", "[settings]\nalert_sound=yes\n", "alert_sound", QStringLiteral("0"),
            QStringLiteral("0"));
        row("unknown drawing path", "[settings]\nrender_backend=gpu\n", "render_backend", QStringLiteral("auto"),
            QStringLiteral("auto"));
        row("negative keepalive idle", "[settings]\nkeepalive_idle_seconds=-1\n", "keepalive_idle_seconds",
            QStringLiteral("30"), QStringLiteral("30"));
        row("keepalive idle over a day", "[settings]\nkeepalive_idle_seconds=86401\n", "keepalive_idle_seconds",
            QStringLiteral("30"), QStringLiteral("30"));
        row("keepalive interval 0", "[settings]\nkeepalive_interval_seconds=0\n", "keepalive_interval_seconds",
            QStringLiteral("10"), QStringLiteral("10"));
        // The leading digits equal the default, so a parser that stopped at the unit would also
        // give 10. The complaint separates the cases, as it does in the other rows where a unit or
        // fraction follows the default number.
        row("keepalive interval with a unit", "[settings]\nkeepalive_interval_seconds=10s\n",
            "keepalive_interval_seconds", QStringLiteral("10"), QStringLiteral("10"));
        row("keepalive probes 0", "[settings]\nkeepalive_probes=0\n", "keepalive_probes", QStringLiteral("3"),
            QStringLiteral("3"));
        row("keepalive probes beyond 100", "[settings]\nkeepalive_probes=101\n", "keepalive_probes",
            QStringLiteral("3"), QStringLiteral("3"));
        row("negative batch", "[settings]\nmap_batch_ms=-40\n", "map_batch_ms", QStringLiteral("40"),
            QStringLiteral("40"));
        row("batch over a second", "[settings]\nmap_batch_ms=1001\n", "map_batch_ms", QStringLiteral("40"),
            QStringLiteral("40"));
        row("batch as a fraction", "[settings]\nmap_batch_ms=40.5\n", "map_batch_ms", QStringLiteral("40"),
            QStringLiteral("40"));
        row("negative stale limit", "[settings]\nstale_after_s=-60\n", "stale_after_s", QStringLiteral("60"),
            QStringLiteral("60"));
        row("stale limit as a word", "[settings]\nstale_after_s=never\n", "stale_after_s", QStringLiteral("60"),
            QStringLiteral("60"));
        row("lost limit in minutes", "[settings]\nlost_after_s=5m\n", "lost_after_s", QStringLiteral("300"),
            QStringLiteral("300"));
        // A year here is 365 * 86400 = 31536000 s, and this is one second more.
        row("lost limit beyond a year", "[settings]\nlost_after_s=31536001\n", "lost_after_s", QStringLiteral("300"),
            QStringLiteral("300"));
        row("moved at no distance", "[settings]\nmoved_m=0\n", "moved_m", QStringLiteral("30"),
            QStringLiteral("30"));
        row("moved in metres with a unit", "[settings]\nmoved_m=30m\n", "moved_m", QStringLiteral("30"),
            QStringLiteral("30"));
        row("negative stop limit", "[settings]\nstopped_after_s=-1\n", "stopped_after_s", QStringLiteral("300"),
            QStringLiteral("300"));
        row("store radius as a fraction", "[settings]\nstore_radius_m=150.5\n", "store_radius_m",
            QStringLiteral("150"), QStringLiteral("150"));
        row("speed limit 50", "[settings]\nspeed_limit_kmh=50\n", "speed_limit_kmh", QStringLiteral("50"), none);
        // A limit of 0 is refused, not taken as "off", while the delay in the next row may be 0.
        row("speed limit of none", "[settings]\nspeed_limit_kmh=0\n", "speed_limit_kmh", QStringLiteral("60"),
            QStringLiteral("60"));
        row("overspeed at once", "[settings]\noverspeed_after_s=0\n", "overspeed_after_s", QStringLiteral("0"), none);
        row("glitch bound with a unit", "[settings]\nmax_plausible_kmh=150kmh\n", "max_plausible_kmh",
            QStringLiteral("150"), QStringLiteral("150"));
        row("customer stop a minute", "[settings]\ncustomer_stop_s=60\n", "customer_stop_s", QStringLiteral("60"), none);
        row("stop radius 30 m", "[settings]\nstop_radius_m=30\n", "stop_radius_m", QStringLiteral("30"), none);
        row("rounds never wait", "[settings]\nround_resume_s=0\n", "round_resume_s", QStringLiteral("0"), none);
        row("long stop 20 min", "[settings]\nlong_stop_min=20\n", "long_stop_min", QStringLiteral("20"), none);
        row("long stop of none", "[settings]\nlong_stop_min=0\n", "long_stop_min", QStringLiteral("10"), QStringLiteral("10"));
        row("day starts at 04:30", "[settings]\nday_starts_at=04:30\n", "day_starts_at", QStringLiteral("04:30"), none);
        // A single-digit hour is accepted. It is held as 300 minutes, and Field() writes it back
        // with two digits, hence "05:00".
        row("day starts at 5:00", "[settings]\nday_starts_at=5:00\n", "day_starts_at", QStringLiteral("05:00"), none);
        row("day starts at midnight", "[settings]\nday_starts_at=00:00\n", "day_starts_at", QStringLiteral("00:00"), none);
        row("day starts at 25:00", "[settings]\nday_starts_at=25:00\n", "day_starts_at", QStringLiteral("06:00"),
            QStringLiteral("06:00"));
        row("day starts at a word", "[settings]\nday_starts_at=dawn\n", "day_starts_at", QStringLiteral("06:00"),
            QStringLiteral("06:00"));
        // The default is already on, so the value alone would look as if the word had been
        // understood; the complaint shows that it was not.
        row("history as a word", "[settings]\nhistory=on\n", "history", QStringLiteral("1"), QStringLiteral("1"));
        row("history of no days", "[settings]\nhistory_days=0\n", "history_days", QStringLiteral("7"),
            QStringLiteral("7"));
        row("history file under 16 MB", "[settings]\nhistory_max_mb=8\n", "history_max_mb", QStringLiteral("2048"),
            QStringLiteral("2048"));
        row("negative move", "[settings]\nhistory_min_move_m=-5\n", "history_min_move_m", QStringLiteral("10"),
            QStringLiteral("10"));
        row("interval with a unit", "[settings]\nhistory_min_interval_s=30s\n", "history_min_interval_s",
            QStringLiteral("30"), QStringLiteral("30"));
        // A day has 1440 minutes; this is one more.
        row("trail beyond a day", "[settings]\ntrail_minutes=1441\n", "trail_minutes", QStringLiteral("30"),
            QStringLiteral("30"));
        row("package cap 0", "[settings]\nupdate_max_package_bytes=0\n", "update_max_package_bytes",
            QStringLiteral("536870912"), QStringLiteral("536870912"));
        // 512 * 1024 * 1024 is 536870912, the default itself, so again only the complaint shows
        // that the suffix is not understood.
        row("package cap with a unit", "[settings]\nupdate_max_package_bytes=512M\n", "update_max_package_bytes",
            QStringLiteral("536870912"), QStringLiteral("536870912"));
    }
    // Runs once for each row: writes the file, loads the folder with standard error captured, then
    // compares the value and the complaint.
    void values()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QFETCH(QString, defaultShown);
        // load() is given only the folder, so the file must bear the name that AppConfig itself
        // looks for.
        const QString path = write(AppConfig::fileName(), content);

        // The capture surrounds the load alone. take() puts standard error back before it reads,
        // so nothing printed later is counted as a complaint.
        StderrCapture capture;
        const AppConfig config = AppConfig::load(m_dir.path());
        const QByteArray complaints = capture.take();

        QCOMPARE(Field(config, key), expected);
        // Without an expected default the load must have been silent, and the checks of the
        // complaint's text do not apply.
        if (defaultShown.isNull()) {
            QCOMPARE(complaints, QByteArray());
            return;
        }
        // One line feed and a line feed at the end together mean exactly one finished line; the
        // count alone would also accept text running on after it.
        QCOMPARE(complaints.count('\n'), 1);
        QVERIFY(complaints.endsWith('\n'));
        const QString line = QString::fromUtf8(complaints);
        // The colon ends the name, so a complaint about history_days does not pass for one about
        // history.
        QVERIFY2(line.contains(key + QLatin1Char(':')), qPrintable(line));
        QVERIFY2(line.contains(path), qPrintable(line));
        // The quotes ask for the whole default: with 80 the line must hold default "80", which
        // 8080 would not satisfy.
        QVERIFY2(line.contains(QStringLiteral("default \"%1\"").arg(defaultShown)), qPrintable(line));
    }

    // A folder without a settings file is a normal case: no complaint, and a config equal to a
    // default-constructed one.
    void missingFileGivesTheDefaults()
    {
        // Not m_dir, which by now holds the file written for the last row of values().
        QTemporaryDir empty;
        StderrCapture capture;
        const AppConfig config = AppConfig::load(empty.path());
        QCOMPARE(capture.take(), QByteArray());
        const AppConfig defaults;
        for (const char* key : {"web_host", "web_http_port", "web_https_port", "ca_file", "date_offset", "support_phone",
                                "remote_debugging_port", "update_public_key", "update_max_package_bytes",
                                "wire_encoding", "max_line_bytes", "dispatch_port", "keepalive_idle_seconds",
                                "keepalive_interval_seconds", "keepalive_probes", "map_batch_ms", "stale_after_s",
                                "lost_after_s", "alert_sound", "render_backend", "max_staff", "history",
                                "history_days", "history_min_move_m", "history_min_interval_s", "trail_minutes",
                                "report_folder"})
            QCOMPARE(Field(config, QLatin1String(key)), Field(defaults, QLatin1String(key)));
        // The loop compares AppConfig with itself and would follow a changed default unnoticed.
        // These lines pin the numbers, so changing a default means changing them here too.
        QCOMPARE(config.web_http_port, 80);
        QCOMPARE(config.dispatch_port, 26200);
        QCOMPARE(config.keepalive_idle_seconds, 30);
        QCOMPARE(config.keepalive_interval_seconds, 10);
        QCOMPARE(config.keepalive_probes, 3);
        QCOMPARE(config.map_batch_ms, 40);
        QCOMPARE(config.stale_after_s, 60);
        QCOMPARE(config.lost_after_s, 300);
        QCOMPARE(config.alert_sound, false);
        QCOMPARE(config.notify_kinds, QStringLiteral("link_dropped,lost"));
    }

    // Merges files in the order of the list, key by key: a later file replaces the keys it names
    // and leaves the others alone.
    void laterFilesWin()
    {
        const QString first = write(QStringLiteral("first.conf"),
                                    "[settings]\nweb_host=10.0.0.1\nweb_http_port=8080\nsupport_phone=111\n");
        // The port's name is in capitals here and in lower case in the first file, so overriding
        // has to ignore case as well. The x gives the one malformed value of the test.
        const QString second = write(QStringLiteral("second.conf"),
                                     "[settings]\nWEB_HTTP_PORT=8081\nsupport_phone=222, ext 3\ndispatch_port=x\n");
        // Only the path is formed; the file is never made. It stands between the other two to show
        // that a missing file neither ends the reading nor causes a complaint.
        const QString missing = m_dir.filePath(QStringLiteral("missing.conf"));

        StderrCapture capture;
        const AppConfig config = AppConfig::fromFiles({first, missing, second});
        const QString complaints = QString::fromUtf8(capture.take());

        // Named only in the first file, so it must survive the second.
        QCOMPARE(config.web_host, QStringLiteral("10.0.0.1"));
        QCOMPARE(config.web_http_port, 8081);
        QCOMPARE(config.support_phone, QStringLiteral("222, ext 3"));
        // No file gives a usable value for this key, so the built-in default remains.
        QCOMPARE(config.dispatch_port, 26200);
        QCOMPARE(complaints.count(QLatin1Char('\n')), 1);
        // The line opens with the path of the file at fault, so with several layers an operator
        // can see which one to correct.
        QVERIFY2(complaints.startsWith(second + QStringLiteral(": ")) && complaints.contains(QStringLiteral("dispatch_port")),
                 qPrintable(complaints));
    }
};

// Runs the test with a QCoreApplication, so no display is needed. The moc file is included after
// it because a class with Q_OBJECT declared in a source file needs its generated code in the same
// translation unit.
QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_app_config.moc"
