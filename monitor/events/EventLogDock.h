#pragma once
// The panel "이벤트": the event log newest first, a filter by kind and one for the events not
// yet handled, "내보내기" to CSV, "확인" (or Space) that asks for the chosen event to be marked
// handled, and a double-click that hands the event to whoever shows it on the map. The main
// window docks it; where it stands and whether it is shown are kept in the settings file.

#include "monitor/events/EventLogFilter.h"
#include "staff/StaffEvent.h"

#include <QDockWidget>

class EventLogModel;
class QCheckBox;
class QComboBox;
class QIODevice;
class QMainWindow;
class QPushButton;
class QShortcut;
class QTableView;

class EventLogDock : public QDockWidget {
    Q_OBJECT
public:
    explicit EventLogDock(QWidget* parent = nullptr);

    EventLogModel* model() const { return m_model; }
    // The rows as shown (after the filters), newest first.
    EventLogFilter* shown() const { return m_shown; }
    // Shows only one kind; an empty kind shows all.
    void setKindFilter(const QString& kind);
    // Whether marks can be kept (a history holds them): "확인" is shown only then. Off at first.
    void setHandling(bool on);
    bool handling() const { return m_handling; }
    // The event of the chosen row (the current one, selected); nullptr when none is chosen.
    const StaffEvent* chosenEvent() const;
    // "확인" or Space: asks for the chosen event to be marked handled, unless it is already.
    void handleClick();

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
    QPushButton* handledButton = nullptr;
    QCheckBox* unhandledOnly = nullptr;

Q_SIGNALS:
    // A double-click on the event's row.
    void eventActivated(const StaffEvent& event);
    // "확인" on an event not yet handled. The panel does not mark it: the mark comes back
    // through the model's setHandled once it is kept.
    void handleRequested(const StaffEvent& event);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void savePlace() const;
    void updateHandledButton();

    EventLogModel* m_model;
    EventLogFilter* m_shown;
    QShortcut* m_handleKey = nullptr;
    bool m_handling = false;
    QMainWindow* m_window = nullptr;
    QString m_iniPath;
    bool m_sized = false;  // given its first size, after the first show
};
