#pragma once
// The panel "이벤트": the event log newest first, a filter by kind, "내보내기" to CSV, and a
// double-click that hands the event to whoever shows it on the map. The main window docks
// it; where it stands and whether it is shown are kept in the settings file.

#include "staff/StaffEvent.h"

#include <QDockWidget>

class EventLogModel;
class QComboBox;
class QIODevice;
class QMainWindow;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

class EventLogDock : public QDockWidget {
    Q_OBJECT
public:
    explicit EventLogDock(QWidget* parent = nullptr);

    EventLogModel* model() const { return m_model; }
    // The rows as shown (after the filter), newest first.
    QSortFilterProxyModel* shown() const { return m_shown; }
    // Shows only one kind; an empty kind shows all.
    void setKindFilter(const QString& kind);

    // Docks the panel in the window where the settings file at iniPath says (below the map,
    // shown, the first time) and keeps that place there as the operator moves or closes it.
    // Ctrl+E on the window shows it.
    void placeIn(QMainWindow* window, const QString& iniPath);

    // Writes the shown rows as CSV (UTF-8 with a byte order mark, newest first).
    bool writeCsv(QIODevice& device) const;
    // Writes the shown rows to the file at path, whole or not at all.
    bool exportTo(const QString& path) const;
    // "내보내기": asks for a file and writes it.
    void exportClick();

    QComboBox* kindFilter = nullptr;
    QTableView* table = nullptr;
    QPushButton* exportButton = nullptr;

Q_SIGNALS:
    // A double-click on the event's row.
    void eventActivated(const StaffEvent& event);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void savePlace() const;

    EventLogModel* m_model;
    QSortFilterProxyModel* m_shown;
    QMainWindow* m_window = nullptr;
    QString m_iniPath;
    bool m_sized = false;  // given its first size, after the first show
};
