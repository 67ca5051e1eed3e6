#include "common/AppConfig.h"

#include <QDir>
#include <QSettings>
#include <QStringConverter>

#include <cstdio>

namespace {

void complain(const QString& key, const QString& value)
{
    std::fprintf(stderr, "ridewatch.conf: malformed value for %s: \"%s\"; using the default\n",
                 qPrintable(key), qPrintable(value));
}

void readInt(const QSettings& ini, const char* key, int& out, int min, int max)
{
    const QVariant v = ini.value(QLatin1String(key));
    if (!v.isValid())
        return;
    bool ok = false;
    const QString text = v.toString().trimmed();
    const int n = text.toInt(&ok);
    if (!ok || n < min || n > max)
        complain(QLatin1String(key), text);
    else
        out = n;
}

void readText(const QSettings& ini, const char* key, QString& out)
{
    const QVariant v = ini.value(QLatin1String(key));
    if (v.isValid())
        out = v.toString().trimmed();
}

} // namespace

AppConfig AppConfig::load(const QString& programDir)
{
    AppConfig c;
    const QString path = QDir(programDir).filePath(fileName());
    if (!QFileInfo::exists(path))
        return c;
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("settings"));

    readText(ini, "web_host", c.web_host);
    if (c.web_host.isEmpty())
        c.web_host = QStringLiteral("127.0.0.1");
    readInt(ini, "web_http_port", c.web_http_port, 1, 65535);
    readInt(ini, "web_https_port", c.web_https_port, 1, 65535);
    readText(ini, "ca_file", c.ca_file);
    if (const QVariant v = ini.value(QStringLiteral("date_offset")); v.isValid()) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            c.date_offset = n;
        else
            complain(QStringLiteral("date_offset"), v.toString());
    }
    readText(ini, "support_phone", c.support_phone);
    readInt(ini, "remote_debugging_port", c.remote_debugging_port, 0, 65535);
    readText(ini, "update_public_key", c.update_public_key);
    if (const QVariant v = ini.value(QStringLiteral("wire_encoding")); v.isValid()) {
        const QString e = v.toString().trimmed().toLower();
        if (e == QLatin1String("utf-8") || e == QLatin1String("cp949"))
            c.wire_encoding = e;
        else
            complain(QStringLiteral("wire_encoding"), v.toString());
    }
    readInt(ini, "max_line_bytes", c.max_line_bytes, 64, 64 * 1024 * 1024);
    readInt(ini, "dispatch_port", c.dispatch_port, 1, 65535);
    readInt(ini, "keepalive_idle_seconds", c.keepalive_idle_seconds, 0, 86400);
    readInt(ini, "keepalive_interval_seconds", c.keepalive_interval_seconds, 1, 3600);
    readInt(ini, "keepalive_probes", c.keepalive_probes, 1, 100);
    return c;
}
