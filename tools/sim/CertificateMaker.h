#pragma once
// Makes, at every start, a throw-away certificate authority and a server certificate it
// signs for 127.0.0.1 and localhost, with the openssl command line in a temporary folder
// that is removed again; only the certificates and the server's key stay, in memory.

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

struct ServerCertificate {
    QSslCertificate certificate;
    QSslKey key;
    QByteArray caPem;       // the authority's certificate, for clients to trust
};

// extraIps: further addresses the certificate names besides 127.0.0.1.
// Returns false with a reason in error when openssl is missing or fails.
bool MakeServerCertificate(const QStringList& extraIps, ServerCertificate& out, QString& error);
