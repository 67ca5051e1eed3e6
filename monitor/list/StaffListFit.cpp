#include "monitor/list/StaffListFit.h"

#include "monitor/list/StaffColumnChooser.h"
#include "staff/StaffColumns.h"
#include "store/IniFile.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTimer>

namespace {

const QString kSection = QStringLiteral("STAFFLIST");
const QString kWidthKey = QStringLiteral("WIDTH");
constexpr int kKeepAfterMs = 500;  // a drag moves the edge many times; it is kept once it rests

} // namespace

QString TypicalStaffCell(int column)
{
    switch (column) {
    case StaffColumn::Name:
        return QStringLiteral("김배달원");
    case StaffColumn::Status:
        return QStringLiteral("매장");
    case StaffColumn::Age:
    case StaffColumn::MovedAge:
        return QStringLiteral("23시간");
    case StaffColumn::Distance:
        return QStringLiteral("12.3 km");
    case StaffColumn::Speed:
        return QStringLiteral("123 km/h");
    case StaffColumn::Ride:
        return QStringLiteral("123.4 km");
    case StaffColumn::Rounds:
        return QStringLiteral("12");
    case StaffColumn::Phone:
        return QStringLiteral("01012345678");
    default:
        return {};
    }
}

int StaffColumnNeed(const QTableView* table, int column)
{
    // The header measures its own section (its margins and the sort arrow's room).
    const int header = table->horizontalHeader()->sectionSizeHint(column);
    // A cell as the item delegate lays it out: the text and its margins, and the grid's line.
    QStyleOptionViewItem cell;
    cell.initFrom(table);
    cell.font = table->font();
    cell.fontMetrics = QFontMetrics(cell.font);
    cell.features = QStyleOptionViewItem::HasDisplay;
    cell.text = TypicalStaffCell(column);
    const int text = table->style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), table).width()
        + (table->showGrid() ? 1 : 0);
    return std::max(header, text);
}

void FitStaffColumns(QTableView* table)
{
    for (int column : StaffColumnChooser::choosable())
        table->setColumnWidth(column, std::max(table->columnWidth(column), StaffColumnNeed(table, column)));
}

int StaffPaneNeed(const QTableView* table, const QWidget* pane)
{
    const QHeaderView* header = table->horizontalHeader();
    int columns = 0;
    for (int column = 0; column < header->count(); ++column)
        if (!header->isSectionHidden(column))
            columns += header->sectionSize(column);
    // The scroll bar's room whether it shows yet or not: a list that grows longer stays whole.
    const int scrollBar = table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    const int tableFrame = 2 * table->frameWidth();
    const QMargins paneMargins = pane->contentsMargins();
    return columns + scrollBar + tableFrame + paneMargins.left() + paneMargins.right();
}

StaffPaneWidth::StaffPaneWidth(QSplitter* splitter, const QString& iniPath, QObject* parent)
    : QObject(parent), m_splitter(splitter), m_iniPath(iniPath), m_later(new QTimer(this))
{
    m_later->setSingleShot(true);
    m_later->setInterval(kKeepAfterMs);
    connect(m_later, &QTimer::timeout, this, &StaffPaneWidth::keep);
    // Only the operator's drags move the splitter's edge; the window's resizing does not.
    connect(splitter, &QSplitter::splitterMoved, this, [this] {
        m_width = m_splitter->sizes().value(0, -1);
        m_later->start();
    });
}

StaffPaneWidth::~StaffPaneWidth()
{
    if (m_later->isActive())
        keep();
}

int StaffPaneWidth::keptWidth(int fallback) const
{
    if (m_iniPath.isEmpty())
        return fallback;
    bool ok = false;
    const int kept = IniFile::load(m_iniPath).value(kSection, kWidthKey).toInt(&ok);
    return ok && kept > 0 ? kept : fallback;
}

void StaffPaneWidth::keep()
{
    m_later->stop();
    if (m_iniPath.isEmpty() || m_width < 0)
        return;
    IniFile ini = IniFile::load(m_iniPath);
    ini.setValue(kSection, kWidthKey, QString::number(m_width));
    ini.save();
}
