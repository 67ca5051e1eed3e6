#include "monitor/events/EventLogDock.h"

#include "history/core/HistoryExport.h"
#include "monitor/events/EventLogFilter.h"
#include "monitor/events/EventLogModel.h"
#include "monitor/events/EventLogTable.h"
#include "store/IniFile.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QShowEvent>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kSection = QStringLiteral("EVENTLOG");

Qt::DockWidgetArea AreaFromText(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    switch (ok ? value : 0) {
    case Qt::LeftDockWidgetArea: return Qt::LeftDockWidgetArea;
    case Qt::TopDockWidgetArea: return Qt::TopDockWidgetArea;
    case Qt::BottomDockWidgetArea: return Qt::BottomDockWidgetArea;
    case Qt::RightDockWidgetArea: return Qt::RightDockWidgetArea;
    default: return Qt::BottomDockWidgetArea;
    }
}

// Room for the header and five events below the map, or the first columns readable at a side.
constexpr int kRowsShownBelow = 5;
constexpr int kRowHeight = 20;  // as the staff list's
constexpr int kWidthAtSide = 380;

} // namespace

EventLogDock::EventLogDock(QWidget* parent)
    : QDockWidget(QStringLiteral("이벤트"), parent), m_model(new EventLogModel(this)),
      m_shown(new EventLogFilter(this))
{
    setObjectName(QStringLiteral("이벤트"));
    m_shown->setSourceModel(m_model);

    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QHBoxLayout;
    kindFilter = new QComboBox(body);
    kindFilter->setObjectName(QStringLiteral("이벤트종류"));
    kindFilter->setAccessibleName(QStringLiteral("이벤트 종류"));
    kindFilter->addItem(QStringLiteral("전체"), QString());
    for (const QString& kind : EventLogModel::kinds())
        kindFilter->addItem(EventLogModel::kindLabel(kind), kind);
    unhandledOnly = new QCheckBox(QStringLiteral("미확인만"), body);
    unhandledOnly->setObjectName(QStringLiteral("unhandledOnly"));
    unhandledOnly->setAccessibleName(QStringLiteral("미확인만"));
    unhandledOnly->setToolTip(QStringLiteral("처리하지 않은 이벤트만 보기"));
    handledButton = new QPushButton(QStringLiteral("확인"), body);
    handledButton->setObjectName(QStringLiteral("eventHandled"));
    handledButton->setAccessibleName(QStringLiteral("확인"));
    handledButton->setToolTip(QStringLiteral("선택한 이벤트를 처리함으로 표시 (Space)"));
    exportButton = new QPushButton(QStringLiteral("내보내기"), body);
    exportButton->setObjectName(QStringLiteral("이벤트내보내기"));
    exportButton->setToolTip(QStringLiteral("보이는 이벤트를 CSV 파일로 저장합니다"));
    bar->addWidget(kindFilter);
    bar->addWidget(unhandledOnly);
    bar->addStretch(1);
    bar->addWidget(handledButton);
    bar->addWidget(exportButton);
    layout->addLayout(bar);

    table = new EventLogTable(body);
    table->setObjectName(QStringLiteral("이벤트목록"));
    table->setAccessibleName(QStringLiteral("이벤트 목록"));
    table->horizontalHeader()->setAccessibleName(QStringLiteral("이벤트 목록 열 제목"));
    table->verticalHeader()->setAccessibleName(QStringLiteral("이벤트 목록 행 번호"));
    // The corner button Qt makes inside the table carries no text.
    for (QAbstractButton* b : table->findChildren<QAbstractButton*>())
        if (b->accessibleName().isEmpty() && b->text().isEmpty())
            b->setAccessibleName(QStringLiteral("전체 선택"));
    table->setModel(m_shown);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table->horizontalHeader()->setStretchLastSection(true);
    // Widths from the longest texts, not from the rows: measuring thousands of rows at each
    // new event would cost more than the event.
    const QFontMetrics metrics(table->font());
    table->horizontalHeader()->resizeSection(EventLogModel::TimeColumn,
                                             metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 12);
    table->horizontalHeader()->resizeSection(EventLogModel::KindColumn,
                                             metrics.horizontalAdvance(QStringLiteral("접속 해제")) + 12);
    // A three-letter name with its phone whole, the way members are most often named.
    table->horizontalHeader()->resizeSection(EventLogModel::MemberColumn,
                                             metrics.horizontalAdvance(QStringLiteral("홍길동 (01012345678)")) + 12);
    // The text stops where the usual sentences end; who handled it takes the rest.
    const int textWidth = metrics.horizontalAdvance(QStringLiteral("5분 동안 움직이지 않았습니다")) + 12;
    table->horizontalHeader()->resizeSection(EventLogModel::TextColumn, textWidth);
    table->setWordWrap(false);
    layout->addWidget(table, 1);
    setWidget(body);
    // Space only while the list has the focus: elsewhere it stays the key of the control that
    // has it (the check box, a button).
    m_handleKey = new QShortcut(QKeySequence(Qt::Key_Space), table);
    m_handleKey->setObjectName(QStringLiteral("이벤트확인키"));
    m_handleKey->setContext(Qt::WidgetShortcut);
    setHandling(false);

    connect(kindFilter, &QComboBox::currentIndexChanged, this,
            [this](int index) { setKindFilter(kindFilter->itemData(index).toString()); });
    connect(unhandledOnly, &QCheckBox::toggled, m_shown, &EventLogFilter::setUnhandledOnly);
    connect(exportButton, &QPushButton::clicked, this, &EventLogDock::exportClick);
    connect(handledButton, &QPushButton::clicked, this, &EventLogDock::handleClick);
    connect(m_handleKey, &QShortcut::activated, this, &EventLogDock::handleClick);
    // The chosen row changes with the operator's choice, and under it as rows come, go (the
    // filters) or are marked.
    connect(table->selectionModel(), &QItemSelectionModel::currentChanged, this, &EventLogDock::updateHandledButton);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &EventLogDock::updateHandledButton);
    connect(m_shown, &QAbstractItemModel::dataChanged, this, &EventLogDock::updateHandledButton);
    connect(m_shown, &QAbstractItemModel::rowsRemoved, this, &EventLogDock::updateHandledButton);
    connect(m_shown, &QAbstractItemModel::modelReset, this, &EventLogDock::updateHandledButton);
    connect(m_shown, &QAbstractItemModel::layoutChanged, this, &EventLogDock::updateHandledButton);
    connect(table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        const QModelIndex source = m_shown->mapToSource(index);
        if (source.isValid())
            Q_EMIT eventActivated(m_model->event(source.row()));
    });
}

void EventLogDock::setKindFilter(const QString& kind)
{
    const int index = qMax(0, kindFilter->findData(kind));
    if (kindFilter->currentIndex() != index)
        kindFilter->setCurrentIndex(index);  // comes back here through the signal
    m_shown->setKind(kind);
}

void EventLogDock::setHandling(bool on)
{
    m_handling = on;
    handledButton->setVisible(on);
    m_handleKey->setEnabled(on);
    updateHandledButton();
}

const StaffEvent* EventLogDock::chosenEvent() const
{
    // The current row alone, when it is not selected, is only where the focus frame stands:
    // after the chosen row leaves the view it falls on a neighbour the operator did not choose.
    const QModelIndex current = table->selectionModel()->currentIndex();
    if (!current.isValid() || !table->selectionModel()->isRowSelected(current.row(), current.parent()))
        return nullptr;
    const QModelIndex source = m_shown->mapToSource(current);
    return source.isValid() ? &m_model->event(source.row()) : nullptr;
}

void EventLogDock::handleClick()
{
    const StaffEvent* event = chosenEvent();
    if (m_handling && event && !event->handled())
        Q_EMIT handleRequested(*event);
}

void EventLogDock::updateHandledButton()
{
    const StaffEvent* event = chosenEvent();
    handledButton->setEnabled(m_handling && event && !event->handled());
}

void EventLogDock::placeIn(QMainWindow* window, const QString& iniPath)
{
    m_window = window;
    m_iniPath = iniPath;
    const IniFile ini = IniFile::load(iniPath);
    const Qt::DockWidgetArea area = AreaFromText(ini.value(kSection, QStringLiteral("AREA")));
    window->addDockWidget(area, this);
    setVisible(ini.value(kSection, QStringLiteral("VISIBLE")) != QStringLiteral("0"));
    connect(this, &QDockWidget::visibilityChanged, this, [this] { savePlace(); });
    connect(this, &QDockWidget::dockLocationChanged, this, [this] { savePlace(); });
    auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), window);
    key->setObjectName(QStringLiteral("이벤트보기"));
    connect(key, &QShortcut::activated, this, [this] {
        show();
        raise();
        table->setFocus();
    });
}

void EventLogDock::showEvent(QShowEvent* event)
{
    QDockWidget::showEvent(event);
    if (m_sized || !m_window)
        return;
    m_sized = true;
    // A new dock gets its smallest size, and the window's layout settles only once shown, so
    // the size is asked for after the first show (a resize before it is undone by that layout).
    QTimer::singleShot(0, this, [this] {
        const Qt::DockWidgetArea area = m_window->dockWidgetArea(this);
        if (isFloating() || area == Qt::NoDockWidgetArea)
            return;
        if (area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea) {
            const int height = table->horizontalHeader()->sizeHint().height() +
                               table->verticalHeader()->defaultSectionSize() * kRowsShownBelow +
                               kindFilter->sizeHint().height() + 16;
            m_window->resizeDocks({this}, {height}, Qt::Vertical);
        } else {
            m_window->resizeDocks({this}, {kWidthAtSide}, Qt::Horizontal);
        }
    });
}

void EventLogDock::savePlace() const
{
    if (!m_window || m_iniPath.isEmpty())
        return;
    // isHidden: closed by the operator; a window that closes or is minimised leaves it as it was.
    IniFile ini = IniFile::load(m_iniPath);
    const QString area = QString::number(int(m_window->dockWidgetArea(const_cast<EventLogDock*>(this))));
    const QString visible = isHidden() ? QStringLiteral("0") : QStringLiteral("1");
    if (ini.value(kSection, QStringLiteral("AREA")) == area && ini.value(kSection, QStringLiteral("VISIBLE")) == visible)
        return;
    ini.setValue(kSection, QStringLiteral("AREA"), area);
    ini.setValue(kSection, QStringLiteral("VISIBLE"), visible);
    ini.save();
}

bool EventLogDock::writeCsv(QIODevice& device) const
{
    bool ok = device.write("\xEF\xBB\xBF") == 3;
    auto line = [&](const QStringList& cells) {
        ok = ok && device.write((cells.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8()) >= 0;
    };
    auto stamp = [](qint64 t) {
        return QDateTime::fromMSecsSinceEpoch(t).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    line({QStringLiteral("time"), QStringLiteral("kind"), QStringLiteral("phone"), QStringLiteral("name"),
          QStringLiteral("text"), QStringLiteral("handled")});
    for (int row = 0; row < m_shown->rowCount() && ok; ++row) {
        const StaffEvent& e = m_model->event(m_shown->mapToSource(m_shown->index(row, 0)).row());
        // Who handled it with the whole date, as the time column: a file outlives the day.
        const QString handled =
            e.handled() ? EventLogModel::handlerText(e) + QLatin1Char(' ') + stamp(e.handledAt) : QString();
        line({stamp(e.t), CsvCell(e.kind, true), CsvCell(e.phone, true), CsvCell(e.name, true), CsvCell(e.text, true),
              CsvCell(handled, true)});
    }
    return ok;
}

bool EventLogDock::exportTo(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!writeCsv(file)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void EventLogDock::exportClick()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("이벤트 내보내기"),
                                                      QStringLiteral("events.csv"),
                                                      QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    if (!exportTo(path))
        QMessageBox::warning(this, QStringLiteral("이벤트 내보내기"),
                             QStringLiteral("파일에 쓸 수 없습니다: %1").arg(path));
}
