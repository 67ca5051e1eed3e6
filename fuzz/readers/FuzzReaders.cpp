// The files that parties we do not control write, through the readers that take them, as the
// program reads them. The first byte chooses the file, the rest is its text:
//  0  the update description a web server hands the monitor: parsed and checked as the
//     monitor checks it before any download; its canonical form reads back as the same
//     description and, signed, still verifies (what the installer is handed);
//  1  ridewatch.conf: every setting ends within its range, or at its default;
//  2  ridewatch.ini, the saved map positions: the file is kept byte for byte; the positions,
//     written back, read back the same and leave the remembered login alone;
//  3  ridewatch.ini, the remembered login: the login dialog fills itself from it, and what it
//     remembers after an admission fills the next dialog exactly.
// A broken rule aborts, so libFuzzer keeps the input.

#include "common/AppConfig.h"
#include "common/Session.h"
#include "login/Tloginf.h"
#include "platform/CheckLamp.h"
#include "platform/UpdateDescription.h"
#include "platform/UpdateSignature.h"
#include "store/Dmf.h"
#include "store/IniFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

// The files live in the temporary folder; every input is written and saved (with a flush to
// the disk) a few times, so scripts/fuzz.sh points TMPDIR at a memory-backed folder.
struct Rig {
    QTemporaryDir dir;
    QString confPath;
    QString iniPath;
    QByteArray publicKey;
    QByteArray secretKey;
    Session session;
    AppConfig config;
    Tdmf* dmf = nullptr;
    Tloginf* dialog = nullptr;
};

Rig* g_rig = nullptr;

void Require(bool rule)
{
    if (!rule)
        std::abort();
}

void WriteFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size());
}

bool SameDescription(const UpdateDescription& a, const UpdateDescription& b)
{
    return a.version == b.version && a.file == b.file && a.size == b.size && a.sha256 == b.sha256
        && a.signature == b.signature;
}

void ReadDescription(const QByteArray& text)
{
    Rig& rig = *g_rig;
    const UpdateDescription d = UpdateDescription::parse(text);
    // What the monitor checks before it downloads anything.
    const std::optional<FileVersion> version = ParseFileVersion(d.version);
    const bool plainPath = IsPlainHostPath(d.file);
    Require(!d.signatureVerifies(rig.publicKey));  // the key was made for this run alone

    const QByteArray signedText = d.signedText();
    if (!signedText.isEmpty()) {
        Require(version && plainPath && d.size >= 0 && d.sha256.size() == 32);
        // One value a line: no value can add a line the signature would then cover.
        Require(signedText.startsWith("ridewatch update description 1\n") && signedText.count('\n') == 5);
    }

    const QByteArray canonical = d.fileText();
    if (canonical.size() > 32 * 1024)
        return;  // beyond what a description may be
    const UpdateDescription again = UpdateDescription::parse(canonical);
    Require(SameDescription(again, d));
    Require(again.signedText() == signedText);
    if (!signedText.isEmpty()) {
        UpdateDescription signedCopy = d;
        signedCopy.signature = UpdateSignature::Sign(signedText, rig.secretKey);
        Require(UpdateDescription::parse(signedCopy.fileText()).signatureVerifies(rig.publicKey));
    }
}

void ReadConf(const QByteArray& text)
{
    Rig& rig = *g_rig;
    WriteFile(rig.confPath, text);
    const AppConfig c = AppConfig::fromFiles({rig.confPath});
    const auto port = [](int p) { return p >= 1 && p <= 65535; };
    Require(!c.web_host.isEmpty());
    Require(port(c.web_http_port) && port(c.web_https_port) && port(c.dispatch_port));
    Require(c.remote_debugging_port >= 0 && c.remote_debugging_port <= 65535);
    Require(c.update_max_package_bytes >= 1);
    Require(c.wire_encoding == QLatin1String("auto") || c.wire_encoding == QLatin1String("utf-8")
            || c.wire_encoding == QLatin1String("cp949"));
    Require(c.max_line_bytes >= 64 && c.max_line_bytes <= 64 * 1024 * 1024);
    Require(c.keepalive_idle_seconds >= 0 && c.keepalive_idle_seconds <= 86400);
    Require(c.keepalive_interval_seconds >= 1 && c.keepalive_interval_seconds <= 3600);
    Require(c.keepalive_probes >= 1 && c.keepalive_probes <= 100);
    Require(c.map_batch_ms >= 0 && c.map_batch_ms <= 1000);
    Require(c.stale_after_s >= 0 && c.lost_after_s >= 0);
}

struct Positions {
    qint32 centre[4];
    SavedPosition saved[6];
    bool operator==(const Positions& o) const
    {
        for (int i = 0; i < 4; ++i)
            if (centre[i] != o.centre[i])
                return false;
        for (int n = 1; n <= 5; ++n)
            if (saved[n].MINX != o.saved[n].MINX || saved[n].MINY != o.saved[n].MINY
                || saved[n].MAXX != o.saved[n].MAXX || saved[n].MAXY != o.saved[n].MAXY)
                return false;
        return true;
    }
};

Positions LoadPositions(Tdmf& dmf)
{
    dmf.IniRead();
    Positions p{{dmf.Minx, dmf.Miny, dmf.Maxx, dmf.Maxy}, {}};
    for (int n = 1; n <= 5; ++n)
        p.saved[n] = dmf.SaveMapArray[n];
    return p;
}

QStringList LoginValues(const QString& path)
{
    const IniFile ini = IniFile::load(path);
    return {ini.value(QStringLiteral("ON"), QStringLiteral("C_I")), ini.value(QStringLiteral("ON"), QStringLiteral("C_P2")),
            ini.value(QStringLiteral("ON"), QStringLiteral("C_P"))};
}

bool Latin1Line(const QString& text)
{
    if (text.size() > 63)
        return false;
    for (QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

void WriteIni(const QByteArray& text)
{
    WriteFile(g_rig->iniPath, text);
    Require(IniFile::load(g_rig->iniPath).toBytes() == text);
}

void ReadMapPositions(const QByteArray& text)
{
    Rig& rig = *g_rig;
    WriteIni(text);
    const Positions read = LoadPositions(*rig.dmf);
    Require(read.centre[0] != 0 && read.centre[1] != 0 && read.centre[2] != 0 && read.centre[3] != 0);
    const QStringList login = LoginValues(rig.iniPath);
    rig.dmf->IniWrite();
    Require(LoadPositions(*rig.dmf) == read);
    Require(LoginValues(rig.iniPath) == login);
}

void ReadLogin(const QByteArray& text)
{
    Rig& rig = *g_rig;
    WriteIni(text);
    // The dialog fills itself as a fresh one would; an admission remembers what it shows.
    Tloginf& dialog = *rig.dialog;
    dialog.비밀번호저장->setChecked(false);
    dialog.FormShow();
    const QString id = dialog.아이디->text();
    const QString password = dialog.비밀번호->text();
    Require(Latin1Line(id));
    const bool remember = dialog.비밀번호저장->isChecked();
    Require(remember == (!id.isEmpty() && !password.isEmpty()));
    rig.session.UserId = id;
    dialog.RememberCredentials();
    dialog.비밀번호저장->setChecked(false);
    dialog.FormShow();
    Require(dialog.아이디->text() == id);
    Require(dialog.비밀번호->text() == (remember ? password : QString()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: libFuzzer leaves through exit(), after Qt's own globals are gone.
    static QApplication* app = new QApplication(*argc, *argv);
    Q_UNUSED(app);
    g_rig = new Rig;  // lives for the whole run
    Rig& rig = *g_rig;
    if (!rig.dir.isValid() || !UpdateSignature::GenerateKeyPair(&rig.publicKey, &rig.secretKey))
        std::abort();
    // The remembered password is sealed with a key file of this run, never the desktop's store.
    qputenv("RIDEWATCH_NO_SECRET_STORE", "1");
    qputenv("RIDEWATCH_KEY_DIR", QFile::encodeName(rig.dir.filePath(QStringLiteral("keys"))));
    const QString settings = rig.dir.filePath(QStringLiteral("settings"));
    QDir().mkpath(settings);
    rig.confPath = rig.dir.filePath(AppConfig::fileName());
    rig.iniPath = QDir(settings).filePath(QStringLiteral("ridewatch.ini"));
    rig.dmf = new Tdmf(settings, {settings});
    rig.dialog = new Tloginf(rig.session, rig.config, settings);
    // Caches, converters and the key file are made here, not inside the first input, so that
    // only what an input leaves behind counts as a leak.
    ReadDescription("[update]\nversion=1.0.0.1\nfile=/a.tar.gz\nsize=1\nsha256="
                    "0000000000000000000000000000000000000000000000000000000000000000\n");
    ReadConf("[settings]\nweb_http_port=x\n");
    ReadMapPositions("[ON]\nC_I=#86)C\n[MAP]\nMINX=1\n");
    ReadLogin("[ON]\nC_I=#86)C\nC_P=#86)C\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray text(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    switch (data[0] % 4) {
    case 0:
        ReadDescription(text);
        break;
    case 1:
        ReadConf(text);
        break;
    case 2:
        ReadMapPositions(text);
        break;
    default:
        ReadLogin(text);
        break;
    }
    // No event loop runs here: deliver what the widgets posted, or it would pile up.
    QCoreApplication::sendPostedEvents();
    return 0;
}
