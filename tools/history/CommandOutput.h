#pragma once
// What the commands of ridewatch-history share: their exit statuses, the one line said on
// failure, and where their output goes.

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <memory>

constexpr int kDone = 0;
constexpr int kFailed = 1;          // the history or the output failed
constexpr int kWrongArguments = 2;

// Says text on standard error as one line and gives status back.
int Complain(const QString& text, int status);

// The named file, replaced only once everything is written, or standard output.
class CommandOutput {
public:
    explicit CommandOutput(const QString& path);
    bool isOpen() const { return m_device->isOpen(); }
    QString errorText() const { return m_device->errorString(); }
    QIODevice& device() { return *m_device; }
    bool close();

private:
    QFile m_stdout;
    std::unique_ptr<QSaveFile> m_file;
    QIODevice* m_device = nullptr;
};
