#pragma once
// Following a staff member: while on, every position report of that member asks for the map
// to be centred on them. Following ends when it is turned off, when another member is
// chosen, or when the member leaves the list (goes off-line).

#include <QObject>
#include <QString>

#include <functional>

class StaffListModel;

class StaffFollow : public QObject {
    Q_OBJECT
public:
    // Centres the map on the member of a list row.
    using CentreFunction = std::function<void(int row)>;

    StaffFollow(StaffListModel* list, CentreFunction centre, QObject* parent = nullptr);

    // Follows the member of the row and centres on them now; false (and nothing followed) for
    // a row without a member.
    bool follow(int row);
    void stop();
    // The member of the row was chosen in the list: following someone else ends.
    void chosen(int row);

    bool isFollowing() const { return !m_phone.isEmpty(); }
    QString phone() const { return m_phone; }

signals:
    // Following ended without being turned off (another member chosen, member gone).
    void ended();

private:
    void onReported(int row);
    void checkStillListed();
    void end();

    StaffListModel* m_list;
    CentreFunction m_centre;
    QString m_phone;
};
