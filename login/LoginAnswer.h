#pragma once
// Reading the web service's answer to a login request into the session values.

#include "common/Session.h"

#include <QByteArray>
#include <QString>

// Reads "results", "records", "msg" and "serverdate", then, when results and records are
// both above 0, every row of "rows" in order (the last one wins) into UserId, LoginResult,
// ServerHost, CompanyName and MapUrl, and finally replaces a ServerHost shorter than 7
// characters by "127.0.0.1". The first thing that is missing or of the wrong kind ends the
// reading there: what was set stays set, the rest keeps its earlier value.
void ReadLoginAnswer(const QByteArray& body, const QString& cleanedId, Session& session);
