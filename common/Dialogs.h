#pragma once
// Talking to the operator: the modal message dialog, the pop-up alert and the version text.

#include <QString>

class QWidget;
class QTableWidget;

// Kinds: 1 information/OK, 2 warning/OK, 3 error/OK, 4 information/OK+Cancel,
// 5 question/OK+Cancel, 6 no icon/OK+No, anything else no icon/OK.
// Modal, centred over its owner (the active window when none is given), on top.
// Returns the QMessageBox::StandardButton pressed.
int ShowMessageDialog(const QString& title, int kind, const QString& instruction, QWidget* owner = nullptr);

// What ShowAlert needs of an alert window; the window itself lives in platform/.
class AlertSink {
public:
    virtual ~AlertSink() = default;
    virtual void clearMessages() = 0;
    virtual void addMessage(const QString& richText) = 0;
    virtual void showAlert() = 0;
};

void ShowAlert(AlertSink* alert, const QString& title, const QString& text);

// "major.minor.release.build" from the version note of an executable, or "" on any failure.
QString FileVersionText(const QString& path);

// Blanks every cell of the row; removes it when the grid has more than one data row.
void ClearGridRow(QTableWidget* grid, int row);
