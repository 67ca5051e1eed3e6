#pragma once
// The simulator's command-line options, parsed once at start into plain values.

#include <QDate>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct SimOptions {
    QHostAddress bindAddress = QHostAddress::LocalHost;
    int httpPort = 8080;            // 0 picks a free port
    int httpsPort = 8443;           // 0 picks a free port, -1 turns HTTPS off
    int dispatchPort = 26200;       // 0 picks a free port
    QString caOut;                  // where the throw-away CA's PEM is written; empty: nowhere

    qint64 dateOffset = 0;
    QDate today;                    // invalid: the current date
    QList<QPair<QString, QString>> accounts;   // ID, password
    QString serverHost = QStringLiteral("127.0.0.1");
    QString company = QStringLiteral("데모상회");
    QString mapUrl;                 // empty: the map page this simulator serves
    QString updateDir;              // empty: no update description (404)
    QString mapDir;                 // folder served under /map/

    QString verdict = QStringLiteral("1");
    qint64 storeX = 314885;
    qint64 storeY = 548917;
    int staff = 30;
    int quiet = 0;                  // staff members that report once, then fall silent
    double rate = 2.0;              // seconds between two updates of one staff member
    double awayEvery = 40.0;        // seconds between two staff members dropping off; 0: never
    double markerEvery = 20.0;      // ZM0085; 0: never
    double centerEvery = 15.0;      // ZM0080; 0: never
    double focusEvery = 25.0;       // ZM0084; 0: never
    quint32 seed = 26200;           // 0: a different run every time
    QString playFile;
    QString encoding = QStringLiteral("UTF-8");
    bool verbose = false;
    bool hostile = false;           // abuse every accepted client (HostileMode)
    double hostileEvery = 15.0;     // seconds between two hostile acts
    double refuseAfter = 0;         // seconds until the hostile server turns to refusals; 0: never
};

// Parses the arguments; on a bad value prints the reason on stderr and exits with status 2;
// --help and --version print and exit with status 0.
SimOptions ParseSimOptions(const QStringList& arguments);
