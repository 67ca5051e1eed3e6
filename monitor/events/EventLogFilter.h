#pragma once
// The event log's rows as the panel shows them: of one kind or of all, and, when asked, only
// those nobody has marked handled yet. A row marked while it is shown leaves the view.

#include <QSortFilterProxyModel>

class EventLogFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit EventLogFilter(QObject* parent = nullptr);

    // Only events of this kind ("lost"); an empty kind lets every kind through.
    void setKind(const QString& kind);
    QString kind() const { return m_kind; }
    void setUnhandledOnly(bool on);
    bool unhandledOnly() const { return m_unhandledOnly; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_kind;
    bool m_unhandledOnly = false;
};
