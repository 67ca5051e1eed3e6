// ridewatch-update: installs a verified update package once the monitor has ended, and makes
// keys and signatures for packages.

#include "platform/UpdateLog.h"
#include "tools/update/Installer.h"
#include "tools/update/KeyCommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <csignal>
#include <cstdio>

namespace {

constexpr int MonitorWaitMs = 30000;

void usage()
{
    std::fprintf(stderr,
        "usage:\n"
        "  ridewatch-update [--wait-ms N] PID DESCRIPTION PACKAGE PROGRAM_DIR PROGRAM\n"
        "      wait for process PID to end, check PACKAGE (tar.gz) against the signed DESCRIPTION\n"
        "      and the update_public_key of PROGRAM_DIR/ridewatch.conf, install it into\n"
        "      PROGRAM_DIR and start PROGRAM; waits at most N ms (default 30000) for PID\n"
        "  ridewatch-update --keygen SECRET_KEY_FILE\n"
        "      make a signing key pair: the secret key goes to the new file (mode 0600),\n"
        "      the public key (update_public_key) is printed\n"
        "  ridewatch-update --sign PACKAGE VERSION PATH SECRET_KEY_FILE\n"
        "      print the signed ridewatch.inf announcing PACKAGE as VERSION (a.b.c.d),\n"
        "      served at PATH on the web service host\n");
}

} // namespace

// The argument count and the first word choose the command. A --keygen or --sign with the wrong
// count falls through to the install form, where its leading dash leads to the usage text and
// status 2.
int main(int argc, char* argv[])
{
    // The installer inherits the monitor's standard error, which may be a pipe whose reader
    // went away with the monitor: a log line must not end the install half way.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);

    if (args.size() == 2 && args[0] == QLatin1String("--keygen"))
        return KeygenCommand(args[1]);
    if (args.size() == 5 && args[0] == QLatin1String("--sign"))
        return SignCommand(args[1], args[2], args[3], args[4]);
    int waitMs = MonitorWaitMs;
    // Seven is the option, its value and the five install arguments; dropping the first two leaves
    // the same five as without the option. A wait of 0 is accepted.
    if (args.size() == 7 && args[0] == QLatin1String("--wait-ms")) {
        bool ok = false;
        waitMs = args[1].toInt(&ok);
        if (!ok || waitMs < 0) {
            usage();
            return 2;
        }
        args = args.mid(2);
    }
    // The dash test catches unknown options, and a negative PID as well.
    if (args.size() != 5 || args[0].startsWith(u'-')) {
        usage();
        return 2;
    }

    bool ok = false;
    InstallRequest request;
    request.pid = args[0].toLongLong(&ok);
    // Text that is not a number fails through ok; 0 is refused too, as it names no single process
    // to wait for.
    if (!ok || request.pid <= 0) {
        usage();
        return 2;
    }
    // Made absolute here, so that the paths no longer depend on the working directory.
    request.description = QDir(args[1]).absolutePath();
    request.package = QDir(args[2]).absolutePath();
    request.programDir = QDir(args[3]).absolutePath();
    // A relative program is resolved against the program folder, not the working directory:
    // "bin/ridewatch" with "/opt/rw" gives "/opt/rw/bin/ridewatch". An absolute one is kept.
    request.program = QDir(request.programDir).absoluteFilePath(args[4]);
    // Checked before an Installer exists, so this exit leaves the package and description
    // untouched.
    if (!QDir(request.programDir).exists()) {
        UpdateLog(QStringLiteral("no program folder %1").arg(request.programDir));
        return 1;
    }
    return Installer(request).run(waitMs);
}
