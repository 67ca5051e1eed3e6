// The modal message dialog, the pop-up alert and clearing a staff-list row.

#include "common/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QTableWidget>
#include <QTableWidgetItem>

namespace {

struct DialogKind {
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
};

DialogKind KindOf(int kind)
{
    switch (kind) {
    case 1: return {QMessageBox::Information, QMessageBox::Ok};
    case 2: return {QMessageBox::Warning, QMessageBox::Ok};
    case 3: return {QMessageBox::Critical, QMessageBox::Ok};
    case 4: return {QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel};
    case 5: return {QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel};
    case 6: return {QMessageBox::NoIcon, QMessageBox::Ok | QMessageBox::No};
    default: return {QMessageBox::NoIcon, QMessageBox::Ok};
    }
}

} // namespace

int ShowMessageDialog(const QString& title, int kind, const QString& instruction, QWidget* owner)
{
    if (!owner)
        owner = QApplication::activeWindow();
    const DialogKind chosen = KindOf(kind);
    // Parented to its owner, the box is centred over it; without one Qt centres it on the screen.
    QMessageBox box(owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowTitle(title);
    // Instructions may carry texts from the server or the web service: shown as they are,
    // never interpreted as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(instruction);
    box.setIcon(chosen.icon);
    box.setStandardButtons(chosen.buttons);
    box.setDefaultButton(QMessageBox::Ok);
    // Last: setWindowModality() re-parents the box, which resets its window flags.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
    return int(box.standardButton(box.clickedButton()));
}

void ShowAlert(AlertSink* alert, const QString& title, const QString& text)
{
    if (!alert)
        return;
    try {
        alert->clearMessages();
        alert->addMessage(QStringLiteral("<P align=\"center\"></P>[") + title + QStringLiteral("]<br/><br/>") + text
                          + QStringLiteral("<br/>"));
        alert->showAlert();
    } catch (...) {
        // An alert that cannot be shown is not worth interrupting the operator for.
    }
}

void ClearGridRow(QTableWidget* grid, int row)
{
    if (!grid || row < 0 || row >= grid->rowCount())
        return;
    for (int column = 0; column < grid->columnCount(); ++column) {
        if (QTableWidgetItem* cell = grid->item(row, column))
            cell->setText(QString());
    }
    // The heading row is the table's header, so rowCount() counts data rows only.
    if (grid->rowCount() > 1)
        grid->removeRow(row);
}
