// ridewatch-update: installs a verified update package once the monitor has ended, and makes
// keys and signatures for packages.

#include "tools/update/Installer.h"
#include "tools/update/KeyCommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>

namespace {

constexpr int MonitorWaitMs = 30000;

void usage()
{
    std::fprintf(stderr,
        "usage:\n"
        "  ridewatch-update PID PACKAGE PROGRAM_DIR PROGRAM\n"
        "      wait for process PID to end, install PACKAGE (tar.gz) into PROGRAM_DIR, start PROGRAM\n"
        "  ridewatch-update --keygen SECRET_KEY_FILE\n"
        "      make a signing key pair: the secret key goes to the new file (mode 0600),\n"
        "      the public key (update_public_key) is printed\n"
        "  ridewatch-update --sign PACKAGE SECRET_KEY_FILE\n"
        "      print size, sha256 and signature lines for the package's ridewatch.inf\n");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    if (args.size() == 2 && args[0] == QLatin1String("--keygen"))
        return KeygenCommand(args[1]);
    if (args.size() == 3 && args[0] == QLatin1String("--sign"))
        return SignCommand(args[1], args[2]);
    if (args.size() != 4 || args[0].startsWith(u'-')) {
        usage();
        return 2;
    }

    bool ok = false;
    InstallRequest request;
    request.pid = args[0].toLongLong(&ok);
    if (!ok || request.pid <= 0) {
        usage();
        return 2;
    }
    request.package = QDir(args[1]).absolutePath();
    request.programDir = QDir(args[2]).absolutePath();
    request.program = QDir(request.programDir).absoluteFilePath(args[3]);
    if (!QDir(request.programDir).exists()) {
        LogLine(QStringLiteral("no program folder %1").arg(request.programDir));
        return 1;
    }
    return Installer(request).run(MonitorWaitMs);
}
