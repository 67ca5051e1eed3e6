/*
 * Turns the argument list into a SimOptions, starting from the struct's defaults and overwriting
 * what was given. Numbers pass through helpers that return a value in range or end the process
 * through Fail(), so no error result travels back to the caller. Some steps depend on order: the
 * loopback check needs the final bind address, and --no-random-requests must zero the intervals
 * before the explicit ones are read. A QCoreApplication has to exist first, since the default map
 * folder is found from the executable's path.
 */
#include "SimOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStringDecoder>

#include <cstdio>
#include <cstdlib>

namespace {

// Being noreturn, it lets the callers use their value right after the check without an else
// branch. Exit status 2 sets a bad value apart from the parser's own errors, such as an unknown
// option, which end with status 1.
[[noreturn]] void Fail(const QString& message)
{
    std::fprintf(stderr, "ridewatch-sim: %s\n", qPrintable(message));
    std::exit(2);
}

int PortValue(const QCommandLineParser& parser, const QString& name, int fallback, bool allowOff)
{
    if (!parser.isSet(name))
        return fallback;
    // The flag is needed because toInt() gives 0 for unreadable text, and 0 is a valid choice
    // here: it asks for a free port. The lower limit drops to -1 just for a server that can be
    // turned off.
    bool ok = false;
    const int port = parser.value(name).toInt(&ok);
    if (!ok || port < (allowOff ? -1 : 0) || port > 65535)
        Fail(QStringLiteral("--%1: not a port number: %2").arg(name, parser.value(name)));
    return port;
}

// The fallback is returned without a check, so a default of 0 passes even where a typed 0 would be
// refused. allowZero is for options in which 0 means never.
double SecondsValue(const QCommandLineParser& parser, const QString& name, double fallback, bool allowZero)
{
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    const double seconds = parser.value(name).toDouble(&ok);
    if (!ok || seconds < 0 || (!allowZero && seconds == 0))
        Fail(QStringLiteral("--%1: not a usable number of seconds: %2").arg(name, parser.value(name)));
    return seconds;
}

// Reads the text in 64 bits and then checks the range, so a number too large for qint64 fails the
// conversion and one too large for the caller fails the comparison. The limits given by the
// callers are what make their later casts to int and quint32 lossless. Spaces around the number
// are dropped.
qint64 IntegerValue(const QString& name, const QString& text, qint64 low, qint64 high)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < low || value > high)
        Fail(QStringLiteral("--%1: not a usable whole number: %2").arg(name, text));
    return value;
}

} // namespace

SimOptions ParseSimOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A local stand-in for the web service (login, update description, map page) and the\n"
        "dispatch server. Prints \"ready http=PORT https=PORT dispatch=PORT\" once listening.\n"
        "Commands on standard input, one a line: send <raw line>, drop, zm0080, staff N, quit."));
    parser.addHelpOption();
    parser.addVersionOption();
    // An entry with a third string takes a value; one without it is a plain switch. No defaults
    // are registered with the parser, so the ones quoted in these texts are only words: the
    // working defaults are the initial values in SimOptions, and a change to one must be made in
    // both places. The option names are repeated as strings in the code below and have to match as
    // well.
    parser.addOptions({
        {QStringLiteral("bind"), QStringLiteral("Address every server listens on (default 127.0.0.1); a loopback address unless --allow-remote."), QStringLiteral("address")},
        {QStringLiteral("allow-remote"), QStringLiteral("Let --bind name an address other computers can reach. The simulator admits its demo accounts and serves whatever update folder it is given to anyone who connects.")},
        {QStringLiteral("http-port"), QStringLiteral("HTTP port of the web service (default 8080; 0 picks a free port)."), QStringLiteral("port")},
        {QStringLiteral("https-port"), QStringLiteral("HTTPS port of the web service (default 8443; 0 picks a free port; -1 turns HTTPS off)."), QStringLiteral("port")},
        {QStringLiteral("dispatch-port"), QStringLiteral("Port of the dispatch server (default 26200; 0 picks a free port)."), QStringLiteral("port")},
        {QStringLiteral("ca-out"), QStringLiteral("Write the PEM of the throw-away certificate authority that signs the HTTPS certificate to this file."), QStringLiteral("path")},
        {QStringLiteral("date-offset"), QStringLiteral("Offset added to today's date (YYYYMMDD) that the login's key2 must equal (default 0)."), QStringLiteral("n")},
        {QStringLiteral("today"), QStringLiteral("Judge key2 by this date instead of the current one, so a run across midnight keeps its date."), QStringLiteral("YYYYMMDD")},
        {QStringLiteral("account"), QStringLiteral("An admitted account, repeatable (default demo:demo1234). IDs and passwords are compared exactly."), QStringLiteral("id:password")},
        {QStringLiteral("server-host"), QStringLiteral("Dispatch server host given in the login answer (default 127.0.0.1)."), QStringLiteral("host")},
        {QStringLiteral("company"), QStringLiteral("Company name given in the login answer (default 데모상회)."), QStringLiteral("name")},
        {QStringLiteral("map-url"), QStringLiteral("Map page address given in the login answer (default http://127.0.0.1:HTTPPORT/map/index.html)."), QStringLiteral("url")},
        {QStringLiteral("map-dir"), QStringLiteral("Folder served under /map/ (default: the folder map-page beside the executable)."), QStringLiteral("dir")},
        {QStringLiteral("update-dir"), QStringLiteral("Folder served under /smartupdate/ridewatch/ (default: none, so the update description answers 404)."), QStringLiteral("dir")},
        {QStringLiteral("verdict"), QStringLiteral("Result code of the answer to every CONN line (default 1)."), QStringLiteral("code")},
        {QStringLiteral("store"), QStringLiteral("KATEC position of the store in metres (default 314885,548917)."), QStringLiteral("x,y")},
        {QStringLiteral("staff"), QStringLiteral("Number of moving staff members (default 30; 0 turns movement off)."), QStringLiteral("n")},
        {QStringLiteral("quiet"), QStringLiteral("Number of the staff members that report once when they join and then fall silent, staying on the link (default 0)."), QStringLiteral("n")},
        {QStringLiteral("rate"), QStringLiteral("Seconds between two position updates of one staff member (default 2.0)."), QStringLiteral("seconds")},
        {QStringLiteral("away-every"), QStringLiteral("Seconds between two staff members dropping off for a while (default 40; 0: never)."), QStringLiteral("seconds")},
        {QStringLiteral("marker-every"), QStringLiteral("Seconds between two customer markers, ZM0085 (default 20; 0: never)."), QStringLiteral("seconds")},
        {QStringLiteral("center-every"), QStringLiteral("Seconds between two map-centre requests, ZM0080 (default 15; 0: never)."), QStringLiteral("seconds")},
        {QStringLiteral("focus-every"), QStringLiteral("Seconds between two centre-on-staff requests, ZM0084 (default 25; 0: never)."), QStringLiteral("seconds")},
        {QStringLiteral("no-random-requests"), QStringLiteral("Send no ZM0080, ZM0084 or ZM0085 of its own and let no staff member drop off, unless an interval option above says otherwise.")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the streets, the staff members' ways and the requests; the same seed repeats a run (default 26200; 0: a different run every time)."), QStringLiteral("n")},
        {QStringLiteral("play"), QStringLiteral("Send this file's lines, bytes as they are, to each client once it has sent CONN."), QStringLiteral("file")},
        {QStringLiteral("encoding"), QStringLiteral("Text encoding on the wire: utf-8 (default) or cp949 (the Windows Korean code page)."), QStringLiteral("name")},
        {QStringLiteral("verbose"), QStringLiteral("Print every line sent and received, prefixed \"sent \" and \"recv \".")},
        {QStringLiteral("hostile"), QStringLiteral("Abuse every accepted client in turn: floods, customer markers of 64 KB of quotation marks, endless lines, crowds of new staff, random bytes, drops in mid-line.")},
        {QStringLiteral("hostile-every"), QStringLiteral("Seconds between two hostile acts (default 15)."), QStringLiteral("seconds")},
        {QStringLiteral("refuse-after"), QStringLiteral("With --hostile: after this many seconds, refuse, flood and drop every client, round after round (default 0: never)."), QStringLiteral("seconds")},
    });
    // Handles --help, --version and malformed options itself and ends the process there, so the
    // code below sees only a command line that parsed.
    parser.process(arguments);
    // Catches a forgotten pair of dashes: "staff 5" would otherwise be ignored and the run would
    // go on with 30 members.
    if (!parser.positionalArguments().isEmpty())
        Fail(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    SimOptions o;
    if (parser.isSet(QStringLiteral("bind")) && !o.bindAddress.setAddress(parser.value(QStringLiteral("bind"))))
        Fail(QStringLiteral("--bind: not an address: %1").arg(parser.value(QStringLiteral("bind"))));
    // A stand-in server with known accounts belongs on this computer; reaching it from others
    // is a choice made out loud.
    if (!o.bindAddress.isLoopback() && !parser.isSet(QStringLiteral("allow-remote")))
        Fail(QStringLiteral("--bind: %1 is not a loopback address; other computers could log in and take its "
                            "updates. Add --allow-remote to listen there anyway.")
                 .arg(o.bindAddress.toString()));
    // Each field is passed in as its own fallback, so an option left out keeps the struct's
    // default. Only HTTPS accepts -1.
    o.httpPort = PortValue(parser, QStringLiteral("http-port"), o.httpPort, false);
    o.httpsPort = PortValue(parser, QStringLiteral("https-port"), o.httpsPort, true);
    o.dispatchPort = PortValue(parser, QStringLiteral("dispatch-port"), o.dispatchPort, false);
    // For an option that wasn't given, value() returns an empty string, which here means that no
    // file is written. The map address, update folder and play file below are read the same way,
    // without an isSet() test.
    o.caOut = parser.value(QStringLiteral("ca-out"));
    // The limit of a million million either way keeps an eight-digit date plus the offset far
    // inside the range of qint64.
    if (parser.isSet(QStringLiteral("date-offset")))
        o.dateOffset = IntegerValue(QStringLiteral("date-offset"), parser.value(QStringLiteral("date-offset")),
                                    -1000000000000LL, 1000000000000LL);
    if (parser.isSet(QStringLiteral("today"))) {
        // Fails for text in another layout and for days that don't exist, such as 20250230.
        // Without the option the date stays invalid, which stands for the current date.
        o.today = QDate::fromString(parser.value(QStringLiteral("today")), QStringLiteral("yyyyMMdd"));
        if (!o.today.isValid())
            Fail(QStringLiteral("--today: expected YYYYMMDD"));
    }

    for (const QString& account : parser.values(QStringLiteral("account"))) {
        // Splits at the first colon, so a password may contain more of them: "ann:a:b" gives the
        // ID "ann" and the password "a:b". A missing colon (-1) and an empty ID (0) are both
        // refused, while "ann:" is accepted with an empty password.
        const qsizetype colon = account.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            Fail(QStringLiteral("--account: expected ID:PASSWORD"));
        o.accounts.append({account.left(colon), account.mid(colon + 1)});
    }
    // The demo account is added only when no --account was given; naming one account replaces it
    // instead of adding to it.
    if (o.accounts.isEmpty())
        o.accounts.append({QStringLiteral("demo"), QStringLiteral("demo1234")});

    if (parser.isSet(QStringLiteral("server-host")))
        o.serverHost = parser.value(QStringLiteral("server-host"));
    if (parser.isSet(QStringLiteral("company")))
        o.company = parser.value(QStringLiteral("company"));
    // Left empty when not given, because the address of the simulator's own page contains the HTTP
    // port, and with port 0 that isn't known until the server listens.
    o.mapUrl = parser.value(QStringLiteral("map-url"));
    // The default is taken from the executable's folder, not the working directory, so the
    // simulator can be started from anywhere.
    o.mapDir = parser.isSet(QStringLiteral("map-dir"))
        ? parser.value(QStringLiteral("map-dir"))
        : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("map-page"));
    o.updateDir = parser.value(QStringLiteral("update-dir"));

    // Taken as text and not checked, so a run can answer with a code the monitor doesn't expect.
    if (parser.isSet(QStringLiteral("verdict")))
        o.verdict = parser.value(QStringLiteral("verdict"));
    if (parser.isSet(QStringLiteral("store"))) {
        // split() keeps empty parts: "5," yields two, and the empty second one is then refused as
        // a number. "314885, 548917" works, since IntegerValue() trims the space.
        const QStringList xy = parser.value(QStringLiteral("store")).split(QLatin1Char(','));
        if (xy.size() != 2)
            Fail(QStringLiteral("--store: expected X,Y"));
        o.storeX = IntegerValue(QStringLiteral("store"), xy[0], 1, 10000000);
        o.storeY = IntegerValue(QStringLiteral("store"), xy[1], 1, 10000000);
    }
    // StaffMovement pads a member's number to four digits in the phone number, so 9999 is the
    // largest count that keeps all phone numbers equally long.
    if (parser.isSet(QStringLiteral("staff")))
        o.staff = int(IntegerValue(QStringLiteral("staff"), parser.value(QStringLiteral("staff")), 0, 9999));
    // May exceed the number of staff; then all of them are quiet.
    if (parser.isSet(QStringLiteral("quiet")))
        o.quiet = int(IntegerValue(QStringLiteral("quiet"), parser.value(QStringLiteral("quiet")), 0, 9999));
    // Zero is refused here, unlike for the intervals below, because there is no "never" for
    // position updates; --staff 0 turns them off.
    o.rate = SecondsValue(parser, QStringLiteral("rate"), o.rate, false);
    // --no-random-requests changes the defaults; an interval given explicitly still counts.
    if (parser.isSet(QStringLiteral("no-random-requests")))
        o.awayEvery = o.markerEvery = o.centerEvery = o.focusEvery = 0;
    // These four must follow the zeroing above, whose result they take as fallback. With
    // --no-random-requests --focus-every 5, focusEvery becomes 5 and the other three stay 0.
    o.awayEvery = SecondsValue(parser, QStringLiteral("away-every"), o.awayEvery, true);
    o.markerEvery = SecondsValue(parser, QStringLiteral("marker-every"), o.markerEvery, true);
    o.centerEvery = SecondsValue(parser, QStringLiteral("center-every"), o.centerEvery, true);
    o.focusEvery = SecondsValue(parser, QStringLiteral("focus-every"), o.focusEvery, true);
    // The upper limit is the largest quint32, so the cast keeps the whole value. A 0 is stored as
    // it is; this function draws no random seed.
    if (parser.isSet(QStringLiteral("seed")))
        o.seed = quint32(IntegerValue(QStringLiteral("seed"), parser.value(QStringLiteral("seed")), 0, 0xFFFFFFFFLL));
    o.playFile = parser.value(QStringLiteral("play"));

    if (parser.isSet(QStringLiteral("encoding"))) {
        // Lower-casing first makes "UTF-8" and "CP949" acceptable too. The field then holds a
        // converter's name, not the spelling the user typed.
        const QString name = parser.value(QStringLiteral("encoding")).toLower();
        if (name == QLatin1String("utf-8") || name == QLatin1String("utf8"))
            o.encoding = QStringLiteral("UTF-8");
        else if (name == QLatin1String("cp949"))
            o.encoding = QStringLiteral("windows-949");  // ICU's "CP949" is IBM's code page
        else
            Fail(QStringLiteral("--encoding: utf-8 or cp949, not %1").arg(name));
    }
    o.verbose = parser.isSet(QStringLiteral("verbose"));
    o.hostile = parser.isSet(QStringLiteral("hostile"));
    // Both hostile timings are checked even without --hostile, so a bad value ends the run whether
    // or not it would have been used.
    o.hostileEvery = SecondsValue(parser, QStringLiteral("hostile-every"), o.hostileEvery, false);
    o.refuseAfter = SecondsValue(parser, QStringLiteral("refuse-after"), o.refuseAfter, true);
    return o;
}
