#pragma once
// The values of one operator session that several parts of the monitor read and write.
// The main window owns the one instance and hands it to the parts by reference.

#include <QString>

struct Session {
    QString LoginResult;     // "0" while the login dialog is open, "1" admitted, "-1" cancelled, else the refused verdict
    QString UserId;          // the cleaned ID: trimmed, A-Z lower-cased
    QString CompanyName;
    QString ServerHost;      // dispatch server host; never shorter than 7 characters after an admission
    QString MapUrl;
    bool ServerAccepted = false;  // the dispatch server accepted our CONN line
    bool UpdateRunning = false;   // from window creation until the update check says no update will be installed
};
