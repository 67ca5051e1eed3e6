#pragma once
// The rows of the staff list changed since views last heard of them, gathered for one frame:
// a views' repaint per received line would cost more than the line itself. At the frame's
// end (at once for a frame of 0 ms) the span from the first to the last changed row is told.

#include <QObject>
#include <QTimer>

#include <functional>

class ChangedRows : public QObject {
    Q_OBJECT
public:
    // tell: views are to hear of rows first … last.
    ChangedRows(int frameMs, std::function<void(int first, int last)> tell, QObject* parent = nullptr);

    void changed(int row);
    // Rows from this one on are about to move or go: views repaint them on removal anyway.
    void forgetFrom(int row);
    void forgetAll() { forgetFrom(0); }
    // Tells now what the frame gathered; rows beyond lastRow are gone.
    void flush(int lastRow);

private:
    std::function<void(int, int)> m_tell;
    QTimer m_frame;
    int m_first = -1;
    int m_last = -1;
    int m_lastRow = 0;
};
