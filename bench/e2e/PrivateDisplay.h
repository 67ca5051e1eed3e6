#pragma once
// An X server of the benchmark's own (Xvfb, Mesa's software OpenGL as on a PC without a GPU),
// started on a free display number and stopped with the object, so that a monitor can be
// measured while it really paints.

#include <QProcess>
#include <QString>

class PrivateDisplay {
public:
    PrivateDisplay() = default;
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // False with the reason when Xvfb is missing or did not come up.
    bool start(QString* error);
    QString name() const { return m_name; }  // e.g. ":5", for DISPLAY
    qint64 pid() const { return m_server.processId(); }

private:
    QProcess m_server;
    QString m_name;
};
