/*
 * Lets the user pick the table's columns from a menu on its header and keeps the choice in a
 * settings file. The table's own hidden flags are the only record of what is shown: apply writes
 * them, and shown reads them back for the menu, for setShown and for save. A menu toggle runs
 * through setShown, which applies, saves and then signals. Nothing is saved until restore has
 * given a file path.
 */
#include "monitor/list/StaffColumnChooser.h"

#include "staff/StaffColumns.h"
#include "store/IniFile.h"

#include <QHeaderView>
#include <QMenu>
#include <QTableView>

namespace {

// The section, the key and the words below form the saved format; changing one makes choices
// already kept unreadable.
const QString kSection = QStringLiteral("STAFFCOLUMNS");
const QString kKey = QStringLiteral("SHOWN");

// The settings file names the columns by word, so a column added later does not shift them.
const std::pair<int, const char*> kWords[] = {
    {StaffColumn::Name, "name"},         {StaffColumn::Status, "state"},  {StaffColumn::Age, "age"},
    {StaffColumn::MovedAge, "moved"},    {StaffColumn::Distance, "store"}, {StaffColumn::Speed, "speed"},
    {StaffColumn::Ride, "ride"},         {StaffColumn::Rounds, "rounds"}, {StaffColumn::Phone, "phone"},
};

QString WordOf(int column)
{
    for (const auto& [c, word] : kWords)
        if (c == column)
            return QString::fromLatin1(word);
    return {};
}

int ColumnOf(const QString& word)
{
    for (const auto& [c, w] : kWords)
        if (word == QLatin1String(w))
            return c;
    return -1;
}

} // namespace

StaffColumnChooser::StaffColumnChooser(QTableView* table, QObject* parent) : QObject(parent), m_table(table)
{
    QHeaderView* header = table->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this, [this, header](const QPoint& at) {
        // Built anew for each request, so its checks match the table at that moment; the menu
        // deletes itself on closing.
        QMenu* menu = buildMenu(header);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(header->mapToGlobal(at));
    });
    apply(shownAtFirst());
}

QList<int> StaffColumnChooser::choosable()
{
    // The order of kWords is thus also the order of the menu and of the saved words.
    QList<int> columns;
    for (const auto& [column, word] : kWords)
        columns << column;
    return columns;
}

QList<int> StaffColumnChooser::shownAtFirst()
{
    return {StaffColumn::Name, StaffColumn::Status, StaffColumn::Age, StaffColumn::Speed, StaffColumn::Rounds};
}

void StaffColumnChooser::restore(const QString& iniPath)
{
    m_iniPath = iniPath;
    const QString kept = IniFile::load(iniPath).value(kSection, kKey);
    QList<int> shown;
    for (const QString& word : kept.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int column = ColumnOf(word.trimmed());
        // Unknown words and repeats are dropped: "name, speed,foo,name" gives Name and Speed. The
        // order in the file has no effect, as apply only shows or hides.
        if (column >= 0 && !shown.contains(column))
            shown << column;
    }
    // Nothing kept, or nothing this version knows: the first choice.
    apply(shown.isEmpty() ? shownAtFirst() : shown);
}

void StaffColumnChooser::setShown(int column, bool show)
{
    if (!choosable().contains(column))
        return;
    QList<int> now = shown();
    // Nothing is written or signalled when the column is already as asked, and hiding the last
    // shown one is refused here too, for callers that do not come through the menu.
    if (show == now.contains(column) || (!show && now.size() == 1))
        return;
    if (show)
        now << column;
    else
        now.removeAll(column);
    // Applied before saving, because save reads the choice back from the table.
    apply(now);
    save();
    Q_EMIT shownChanged();
}

QList<int> StaffColumnChooser::shown() const
{
    QList<int> columns;
    for (int column : choosable())
        if (!m_table->isColumnHidden(column))
            columns << column;
    return columns;
}

QMenu* StaffColumnChooser::buildMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("직원목록열"));
    menu->setAccessibleName(QStringLiteral("직원 목록에 보일 열"));
    const QList<int> now = shown();
    for (int column : choosable()) {
        QAction* action = menu->addAction(m_table->model()->headerData(column, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(now.contains(column));
        // The last shown column stays: a list of no columns shows nothing to click.
        action->setEnabled(!(now.size() == 1 && now.contains(column)));
        // Connected after setChecked, so that setting the first state does not count as the user's
        // choice.
        connect(action, &QAction::toggled, this, [this, column](bool on) { setShown(column, on); });
    }
    return menu;
}

void StaffColumnChooser::apply(const QList<int>& shown)
{
    // Columns without a word in kWords are left as they are.
    for (int column : choosable())
        m_table->setColumnHidden(column, !shown.contains(column));
}

void StaffColumnChooser::save() const
{
    if (m_iniPath.isEmpty())
        return;
    QStringList words;
    for (int column : shown())
        words << WordOf(column);
    // Loaded again rather than kept from restore, so the choice is set on the file's present
    // contents.
    IniFile ini = IniFile::load(m_iniPath);
    ini.setValue(kSection, kKey, words.join(QLatin1Char(',')));
    ini.save();
}
