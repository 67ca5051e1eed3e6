#include "common/AppConfig.h"

#include "common/IniLine.h"

#include <QDir>
#include <QTime>
#include <QFile>
#include <QHash>

#include <cstdio>
#include <limits>

namespace {

struct RawSetting {
    QString value;
    QString file;  // where the value was read, for the complaint
};

// The entries of the first [settings] section of each file, keys lower-cased; within a file
// the first occurrence of a key counts, as in ridewatch.ini.
QHash<QString, RawSetting> ReadSettings(const QStringList& paths)
{
    QHash<QString, RawSetting> settings;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Kept apart from the merged table so that the duplicate test below sees this file's keys
        // alone; otherwise a key from an earlier file would block the later one.
        QHash<QString, RawSetting> fromFile;
        enum { Before, Inside, After } state = Before;
        for (qsizetype i = 0; i < lines.size() && state != After; ++i) {
            QByteArray text = lines.at(i);
            if (text.endsWith('\r'))
                text.chop(1);
            const IniLine line = IniLine::parse(text, i == 0);
            if (line.kind == IniLine::Kind::Section) {
                const bool settingsSection = line.name.compare(QLatin1String("settings"), Qt::CaseInsensitive) == 0;
                // Any heading met while Inside ends the reading, even another [settings]. Headings
                // before the first [settings] leave the state at Before, where entries are
                // ignored.
                state = state == Inside ? After : settingsSection ? Inside : Before;
            } else if (line.kind == IniLine::Kind::Entry && state == Inside) {
                const QString key = line.name.toLower();
                if (!fromFile.contains(key))
                    fromFile.insert(key, RawSetting{line.value, path});
            }
        }
        // Inserting a whole hash overwrites the keys both hold, which lets the later file win;
        // keys it lacks keep the earlier file's value.
        settings.insert(fromFile);
    }
    return settings;
}

// Takes each setting from the raw values into its field, or says why not.
class SettingsReader {
public:
    explicit SettingsReader(QHash<QString, RawSetting> raw) : m_raw(std::move(raw)) {}

    void text(const char* key, QString& out) const
    {
        if (const RawSetting* s = find(key))
            out = s->value;
    }
    void integer(const char* key, int& out, int min, int max) const
    {
        const RawSetting* s = find(key);
        if (!s)
            return;
        bool ok = false;
        const int n = s->value.toInt(&ok);
        // Empty text, stray letters and numbers too big for int clear ok and end in the same
        // complaint as a value outside min to max. Until here out is untouched, so it must come in
        // holding the default that the complaint prints.
        if (ok && n >= min && n <= max)
            out = n;
        else
            complain(key, *s, QString::number(out));
    }
    // Picked by the type of out, since a qint64 field cannot bind to int&. With no limits given,
    // whatever fits in 64 bits is accepted.
    void integer(const char* key, qint64& out, qint64 min = std::numeric_limits<qint64>::min(),
                 qint64 max = std::numeric_limits<qint64>::max()) const
    {
        const RawSetting* s = find(key);
        if (!s)
            return;
        bool ok = false;
        const qint64 n = s->value.toLongLong(&ok);
        if (ok && n >= min && n <= max)
            out = n;
        else
            complain(key, *s, QString::number(out));
    }
    // One of the lower-case choices, given in any case.
    void choice(const char* key, QString& out, const QStringList& choices) const
    {
        const RawSetting* s = find(key);
        if (!s)
            return;
        // The lower-case form is also what gets stored, so "UTF-8" becomes "utf-8" and readers of
        // the field can compare exactly.
        const QString value = s->value.toLower();
        if (choices.contains(value))
            out = value;
        else
            complain(key, *s, out);
    }

    // A local time of day "HH:mm" (or "H:mm"), kept as minutes after midnight.
    void timeOfDay(const char* key, int& minutes) const
    {
        const RawSetting* s = find(key);
        if (!s)
            return;
        const QTime t = QTime::fromString(s->value.trimmed(), QStringLiteral("H:mm"));
        if (t.isValid())
            minutes = t.hour() * 60 + t.minute();
        else
            complain(key, *s, QTime(minutes / 60, minutes % 60).toString(QStringLiteral("HH:mm")));
    }

private:
    // The stored keys are lower-case, so key must be too. The pointer leads into m_raw and stays
    // good because nothing changes the hash after construction.
    const RawSetting* find(const char* key) const
    {
        const auto it = m_raw.constFind(QLatin1String(key));
        return it == m_raw.constEnd() ? nullptr : &it.value();
    }
    static void complain(const char* key, const RawSetting& s, const QString& defaultValue)
    {
        std::fprintf(stderr, "%s: malformed value for %s: \"%s\"; using the default \"%s\"\n",
                     qPrintable(QDir::toNativeSeparators(s.file)), key, qPrintable(s.value),
                     qPrintable(defaultValue));
    }

    QHash<QString, RawSetting> m_raw;
};

} // namespace

AppConfig AppConfig::load(const QString& programDir)
{
    return fromFiles({QDir(programDir).filePath(fileName())});
}

AppConfig AppConfig::fromFiles(const QStringList& paths)
{
    AppConfig c;
    const SettingsReader settings(ReadSettings(paths));
    settings.text("web_host", c.web_host);
    if (c.web_host.isEmpty())
        c.web_host = AppConfig().web_host;
    settings.integer("web_http_port", c.web_http_port, 1, 65535);
    settings.integer("web_https_port", c.web_https_port, 1, 65535);
    settings.text("ca_file", c.ca_file);
    settings.integer("date_offset", c.date_offset);
    settings.text("support_phone", c.support_phone);
    settings.integer("remote_debugging_port", c.remote_debugging_port, 0, 65535);
    settings.text("update_public_key", c.update_public_key);
    settings.integer("update_max_package_bytes", c.update_max_package_bytes, 1, std::numeric_limits<qint64>::max());
    settings.choice("wire_encoding", c.wire_encoding,
                    {QStringLiteral("auto"), QStringLiteral("utf-8"), QStringLiteral("cp949")});
    settings.integer("max_line_bytes", c.max_line_bytes, 64, 64 * 1024 * 1024);
    settings.integer("dispatch_port", c.dispatch_port, 1, 65535);
    settings.integer("keepalive_idle_seconds", c.keepalive_idle_seconds, 0, 86400);
    settings.integer("keepalive_interval_seconds", c.keepalive_interval_seconds, 1, 3600);
    settings.integer("keepalive_probes", c.keepalive_probes, 1, 100);
    settings.integer("map_batch_ms", c.map_batch_ms, 0, 1000);
    settings.integer("stale_after_s", c.stale_after_s, 0, 86400 * 365);
    settings.integer("lost_after_s", c.lost_after_s, 0, 86400 * 365);
    settings.integer("moved_m", c.moved_m, 1, 100000);
    settings.integer("stopped_after_s", c.stopped_after_s, 0, 86400 * 365);
    settings.integer("store_radius_m", c.store_radius_m, 0, 100000);
    settings.integer("speed_limit_kmh", c.speed_limit_kmh, 1, 1000);
    settings.integer("overspeed_after_s", c.overspeed_after_s, 0, 3600);
    settings.integer("max_plausible_kmh", c.max_plausible_kmh, 1, 10000);
    settings.integer("customer_stop_s", c.customer_stop_s, 1, 86400);
    settings.integer("stop_radius_m", c.stop_radius_m, 1, 10000);
    settings.integer("round_resume_s", c.round_resume_s, 0, 86400);
    settings.integer("long_stop_min", c.long_stop_min, 1, 1440);
    settings.timeOfDay("day_starts_at", c.day_starts_at_min);
    settings.integer("max_staff", c.max_staff, 1, 10000000);
    int alertSound = c.alert_sound ? 1 : 0;
    settings.integer("alert_sound", alertSound, 0, 1);
    c.alert_sound = alertSound == 1;
    settings.text("notify_kinds", c.notify_kinds);
    settings.choice("render_backend", c.render_backend,
                    {QStringLiteral("auto"), QStringLiteral("opengl"), QStringLiteral("software")});
    int history = c.history ? 1 : 0;
    settings.integer("history", history, 0, 1);
    c.history = history == 1;
    settings.integer("history_days", c.history_days, 1, 3650);
    settings.integer("history_max_mb", c.history_max_mb, 16, 1048576);
    settings.integer("history_min_move_m", c.history_min_move_m, 0, 100000);
    settings.integer("history_min_interval_s", c.history_min_interval_s, 0, 86400);
    settings.integer("trail_minutes", c.trail_minutes, 1, 1440);
    settings.text("history_database", c.history_database);
    settings.integer("office_takeover_s", c.office_takeover_s, 2, 3600);
    settings.text("report_folder", c.report_folder);
    return c;
}
