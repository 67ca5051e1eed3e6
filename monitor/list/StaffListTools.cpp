#include "monitor/list/StaffListTools.h"

#include "monitor/list/StaffColumnChooser.h"
#include "monitor/list/StaffFilterModel.h"
#include "monitor/list/StaffFollow.h"
#include "monitor/list/StaffStateCounts.h"
#include "staff/StaffListModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>

#include <utility>

namespace {

QShortcut* windowKey(const QKeySequence& keys, QWidget* owner)
{
    auto* shortcut = new QShortcut(keys, owner);
    shortcut->setContext(Qt::WindowShortcut);
    return shortcut;
}

} // namespace

StaffListTools::StaffListTools(StaffListModel* list, std::function<void(int row)> centreOn, QWidget* panel,
                               QObject* parent)
    : QObject(parent), m_list(list)
{
    m_searchRow = new QHBoxLayout();
    m_searchRow->setContentsMargins(2, 2, 2, 2);
    m_searchRow->setSpacing(2);
    직원검색 = new QLineEdit(panel);
    직원검색->setObjectName(QStringLiteral("직원검색"));
    직원검색->setPlaceholderText(QStringLiteral("이름·전화 검색"));
    직원검색->setClearButtonEnabled(true);
    직원검색->setMinimumWidth(0);
    직원검색->setAccessibleName(QStringLiteral("직원 검색 (이름 또는 전화)"));
    // The clear button Qt makes inside the box carries no text.
    for (QAbstractButton* b : 직원검색->findChildren<QAbstractButton*>())
        b->setAccessibleName(QStringLiteral("검색어 지우기"));
    따라가기 = new QPushButton(QStringLiteral("따라가기"), panel);
    따라가기->setObjectName(QStringLiteral("따라가기"));
    따라가기->setCheckable(true);
    따라가기->setToolTip(QStringLiteral("선택한 직원의 위치가 들어올 때마다 지도 중심을 그 직원에게 맞춥니다."));
    따라가기->setStyleSheet(QStringLiteral(
        "QPushButton:checked { background-color: rgb(29, 72, 152); color: white; font-weight: bold; }"));
    m_searchRow->addWidget(직원검색, 1);
    m_searchRow->addWidget(따라가기);

    staffCounts = new StaffStateCounts(panel);
    staffFilter = new StaffFilterModel(this);
    staffFilter->setSourceModel(list);
    staffFollow = new StaffFollow(list, std::move(centreOn), this);
    connect(list, &StaffListModel::countsChanged, staffCounts, &StaffStateCounts::showCounts);
    connect(staffCounts, &StaffStateCounts::chosenChanged, staffFilter, &StaffFilterModel::setStateFilter);
    connect(직원검색, &QLineEdit::textChanged, this, &StaffListTools::직원검색Change);
    connect(따라가기, &QPushButton::clicked, this, &StaffListTools::따라가기Click);
    connect(staffFollow, &StaffFollow::ended, 따라가기, [this] { 따라가기->setChecked(false); });
}

void StaffListTools::showIn(QTableView* table)
{
    m_table = table;
    table->setModel(staffFilter);
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    staffFollow->chosen(listRow(current));
            });
    // ↓ in the search box: into the list, at its first shown row when none is chosen, so that
    // Ctrl+F, a few letters, ↓ and Enter centre on a member. Tab from the search box also goes
    // to the list, before the buttons beside the box.
    auto* down = new QShortcut(QKeySequence(Qt::Key_Down), 직원검색);
    down->setContext(Qt::WidgetShortcut);
    connect(down, &QShortcut::activated, this, [this] {
        m_table->setFocus(Qt::ShortcutFocusReason);
        if (!m_table->currentIndex().isValid() && m_table->model()->rowCount() > 0)
            m_table->setCurrentIndex(m_table->model()->index(0, m_table->horizontalHeader()->logicalIndex(0)));
    });
    QWidget::setTabOrder(직원검색, table);
}

void StaffListTools::chooseColumns(QTableView* table, const QString& iniPath)
{
    columnChooser = new StaffColumnChooser(table, this);
    columnChooser->restore(iniPath);
}

void StaffListTools::installKeys(QWidget* window)
{
    // Ctrl+F: to the search box, its text selected so typing replaces it.
    connect(windowKey(QKeySequence(Qt::CTRL | Qt::Key_F), window), &QShortcut::activated, this, [this] {
        직원검색->setFocus(Qt::ShortcutFocusReason);
        직원검색->selectAll();
    });
    // Ctrl+Shift+F: 따라가기 on or off, as its click.
    connect(windowKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), window), &QShortcut::activated, 따라가기,
            &QPushButton::click);
    // Esc: the whole list again.
    connect(windowKey(QKeySequence(Qt::Key_Escape), window), &QShortcut::activated, this,
            &StaffListTools::clearStaffFilters);
}

int StaffListTools::listRow(const QModelIndex& index) const
{
    const QModelIndex source = index.model() == staffFilter ? staffFilter->mapToSource(index) : index;
    return source.isValid() ? source.row() : -1;
}

int StaffListTools::chosenRow() const
{
    return m_table ? listRow(m_table->selectionModel()->currentIndex()) : -1;
}

void StaffListTools::직원검색Change(const QString& text)
{
    staffFilter->setSearchText(text);
}

void StaffListTools::따라가기Click(bool on)
{
    if (!on) {
        staffFollow->stop();
        return;
    }
    if (!staffFollow->follow(chosenRow()))
        따라가기->setChecked(false);
}

void StaffListTools::clearStaffFilters()
{
    // Esc stands for "the whole list": the search and the chosen state count both go.
    직원검색->clear();
    staffCounts->clearChoice();
}
