// ridewatch-sim: the web service, the map page host and the dispatch server on one machine,
// for the demo and the end-to-end tests.

#include "CertificateMaker.h"
#include "Console.h"
#include "ControlInput.h"
#include "DispatchServer.h"
#include "HostileMode.h"
#include "LinePlayer.h"
#include "QuitSignals.h"
#include "ServerRequests.h"
#include "SimOptions.h"
#include "StaffMovement.h"
#include "WebService.h"
#include "WireCodec.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTcpSocket>

#include <cstdio>
#include <memory>

namespace {

// Returns the exit status so that main can report and leave in one statement; 1 sets these
// failures apart from the 2 for bad arguments.
int Fail(const QString& message)
{
    std::fprintf(stderr, "ridewatch-sim: %s\n", qPrintable(message));
    return 1;
}

// QSaveFile writes to a temporary file and puts it in place only on commit, so a failure leaves an
// existing file as it was and no reader finds half a certificate.
bool WriteCaFile(const QString& path, const QByteArray& pem, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size() || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

// Encoding, play file and certificate are checked before any port is opened, so a bad setting ends
// the run early. Later objects hold references to earlier ones (web to options, staff to dispatch
// and random), so the order of these locals matters: they are destroyed in reverse.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ridewatch-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3.%4")
        .arg(RIDEWATCH_VERSION_MAJOR).arg(RIDEWATCH_VERSION_MINOR)
        .arg(RIDEWATCH_VERSION_PATCH).arg(RIDEWATCH_VERSION_TWEAK));
    const SimOptions options = ParseSimOptions(QCoreApplication::arguments());

    const WireCodec codec(options.encoding);
    if (!codec.isValid())
        return Fail(QStringLiteral("the encoding %1 is not available").arg(options.encoding));

    LinePlayer player;
    QString error;
    if (!options.playFile.isEmpty() && !player.load(options.playFile, error))
        return Fail(error);

    ServerCertificate certificate;
    // A port of -1 skips all of this, and web.start then gets a null certificate; 0 still needs
    // one, as it means a free port.
    if (options.httpsPort >= 0) {
        QStringList extraIps;
        // Only a specific address is passed on as an extra IP. The Any addresses mean every
        // interface and are not ones a client connects to.
        if (options.bindAddress != QHostAddress::LocalHost && options.bindAddress != QHostAddress::Any
            && options.bindAddress != QHostAddress::AnyIPv6 && options.bindAddress != QHostAddress::AnyIPv4)
            extraIps.append(options.bindAddress.toString());
        if (!MakeServerCertificate(extraIps, certificate, error))
            return Fail(error);
        if (!options.caOut.isEmpty() && !WriteCaFile(options.caOut, certificate.caPem, error))
            return Fail(error);
    }

    WebService web(options);
    if (!web.start(options.httpsPort >= 0 ? &certificate : nullptr, error))
        return Fail(error);

    DispatchServer dispatch(codec, options.verdict, options.verbose);
    if (!dispatch.listen(options.bindAddress, quint16(options.dispatchPort), error))
        return Fail(error);

    // The one seed fixes the streets and routes and also starts the generator shared by the
    // drop-offs, the requests and the hostile mode.
    const quint32 seed = options.seed != 0 ? options.seed : QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    StaffMovement staff(dispatch, random, seed, options.storeX, options.storeY, options.rate, options.awayEvery);
    ServerRequests requests(dispatch, staff, random, options.storeX, options.storeY);

    std::unique_ptr<HostileMode> hostile;
    if (options.hostile) {
        hostile = std::make_unique<HostileMode>(dispatch, random, options.hostileEvery, options.refuseAfter);
        // Connected before the greeting below because Qt calls slots in the order of connection,
        // so HostileMode hears of a client first.
        QObject::connect(&dispatch, &DispatchServer::clientOpened, hostile.get(), &HostileMode::clientOpened);
    }
    // An accepted client gets the store's position and then every member on the link, so it need
    // not wait for their next turns. The play file goes to each client, accepted or not.
    QObject::connect(&dispatch, &DispatchServer::clientOpened, &app,
                     [&](QTcpSocket* client, bool accepted) {
        if (accepted) {
            dispatch.sendMessageTo(client, QStringLiteral("ZM0002"),
                                   QStringLiteral("%1|%2").arg(options.storeX).arg(options.storeY));
            staff.reportAllTo(client);
        }
        player.playTo(dispatch, client);
    });

    // The list is still empty, so this only stores the number; setCount then marks members as it
    // adds them and starts the timers, which first fire inside app.exec().
    staff.setQuiet(options.quiet);
    staff.setCount(options.staff);
    requests.start(options.markerEvery, options.centerEvery, options.focusEvery);
    ControlInput control(dispatch, staff, requests, codec);
    QuitOnSignals(&app);

    for (const QString& line : staff.castLines())
        ConsoleLine(line);
    // Printed once everything is set up, with the ports asked from the servers, since an option of
    // 0 leaves the choice open until they listen.
    ConsoleLine(QStringLiteral("ready http=%1 https=%2 dispatch=%3")
                    .arg(web.httpPort()).arg(web.httpsPort()).arg(dispatch.port()));
    const int status = app.exec();
    ConsoleLine(QStringLiteral("stopped"));
    return status;
}
