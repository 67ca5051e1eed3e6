// The window's composition and its handlers: the staff list, the top bar's buttons, the
// display options, and the map page's load and answers.
#include "monitor/MonitorView.h"

#include "common/AppConfig.h"
#include "common/GlobalModule.h"
#include "common/Session.h"
#include "geo/GeoConv.h"
#include "history/core/HistoryReader.h"
#include "history/core/HistoryRecorder.h"
#include "link/MapScripts.h"
#include "monitor/ConnectionPanel.h"
#include "monitor/events/EventLogFeed.h"
#include "monitor/list/DaySeeder.h"
#include "monitor/list/StaffListTools.h"
#include "monitor/map/LiveMapGate.h"
#include "monitor/map/MapRecovery.h"
#include "monitor/past/PastTools.h"
#include "monitor/report/ReportFiling.h"
#include "monitor/report/ReportTools.h"
#include "platform/AlertWindow.h"
#include "staff/BusinessDay.h"
#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"
#include "store/Dmf.h"
#include "store/SetupTable.h"

#include <QComboBox>
#include <QDir>
#include <QTimer>
#include <QDateTime>
#include <QFrame>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSysInfo>
#include <QTableView>

#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace {

const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kMaroon(0x80, 0x00, 0x00);
const QString kMonitorRow = QStringLiteral("모니터설정");
constexpr int kReportNoteMs = 30 * 60'000;  // how long "리포트 저장" stays in the status bar

// Selects the first item whose text before ':' is value; the list keeps its choice otherwise.
void selectByValue(QComboBox* list, const QString& value)
{
    for (int i = 0; i < list->count(); ++i) {
        if (TextBefore(list->itemText(i), u':') == value) {
            list->setCurrentIndex(i);
            return;
        }
    }
}

// The whole-metre grid point of a longitude and latitude the page reported; none when it
// converts to nothing or beyond the 32-bit range the saved positions hold.
std::optional<std::pair<qint32, qint32>> pageToGrid(const TGeoConv& wgsToKatec, const QString& lon, const QString& lat)
{
    double x = 0, y = 0;
    wgsToKatec.Conv(ToFloat(lon, 6), ToFloat(lat, 6), x, y);
    const qint64 wholeX = FloatToInt64(x);
    const qint64 wholeY = FloatToInt64(y);
    constexpr qint64 low = std::numeric_limits<qint32>::min();
    constexpr qint64 high = std::numeric_limits<qint32>::max();
    if (wholeX < low || wholeX > high || wholeY < low || wholeY > high)
        return std::nullopt;
    return std::pair{qint32(wholeX), qint32(wholeY)};
}

} // namespace

MonitorView::~MonitorView()
{
    // The controls and the features go before the members they call: a list losing its rows
    // moves its current row, a replay or a trail being torn down clears its marks, and each of
    // those reaches the page through the gate. QWidget would delete them only after the
    // members, the gate among them, were gone.
    while (!children().isEmpty())
        delete children().constFirst();
}

void MonitorView::buildFeatures()
{
    m_past->setPageAsk([this](const QString& function, std::function<void(bool)> answer) {
        m_bridge->askDefines(function, std::move(answer));
    });
    m_recovery = new MapRecovery(m_bridge, [this] { mapWBLoadEnd(); }, this);
    // What a page loaded again after its renderer died gets back, in this order; the last
    // centre asked of it comes after them (the saved centre when none was).
    m_recovery->addRestoreStep([this] { sendDisplayOptions(); });
    m_recovery->addRestoreStep([this] { showStoreAgain(); });
    m_recovery->addRestoreStep([this] { m_past->drawAgain(); });
    m_recovery->addRestoreStep([this] {
        // The member chosen in the list stays out of the new page's clusters too.
        const QString chosen = staffList->text(m_listTools->chosenRow(), StaffColumn::Phone);
        if (!chosen.isEmpty())
            m_bridge->CallOptionalMapFunction(QStringLiteral("setSelectedRider"), {chosen});
    });
    m_events = new EventLogFeed(
        config.notify_kinds,
        [this](const QString& phone) {
            const int row = staffList->find(phone);
            if (row >= 0)
                centreOnStaffRow(row);
        },
        [this](qint64 t) {
            if (!m_past->replay())
                return false;
            m_past->replayFrom(t);
            return true;
        },
        this);
    // What happens to the members (joined, left, stale, lost, stopped, at the store and away).
    connect(staffList, &StaffListModel::staffEvent, m_events, &EventLogFeed::showStaffEvent);
}

void MonitorView::connectHandlers()
{
    connect(직원목록, &QTableView::clicked, this, [this](const QModelIndex& index) {
        직원목록ClickCell(m_listTools->listRow(index), index.column());
    });
    connect(직원목록, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        직원목록DblClickCell(m_listTools->listRow(index), index.column());
    });
    connect(직원목록->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                const QString phone = staffList->text(m_listTools->listRow(current), StaffColumn::Phone);
                // A row chosen by the keys (↑/↓, Home, PgDn) shows its details as a click does.
                if (current.isValid())
                    직원목록ClickCell(m_listTools->listRow(current), current.column());
                m_past->setSelected(phone);
                // The chosen (and so the followed) member is kept out of the page's clusters.
                try {
                    m_gate->CallOptionalMapFunction(QStringLiteral("setSelectedRider"),
                                                    {current.isValid() ? phone : QString()});
                } catch (...) {
                    // No browser yet: the page starts with no one chosen.
                }
            });
    connect(staffList, &StaffListModel::stateChanged, this, [this](const QString& phone, StaffState state) {
        try {
            m_gate->CallOptionalMapFunction(QStringLiteral("setRiderState"), {phone, StaffStateName(state)});
        } catch (...) {
            // No browser yet: the page starts with every marker fresh.
        }
    });
    connect(설정, &QPushButton::clicked, this, &MonitorView::설정Click);
    connect(설정닫기, &QPushButton::clicked, this, &MonitorView::설정닫기Click);
    connect(설정입력, &QPushButton::clicked, this, &MonitorView::설정입력Click);
    for (QPushButton* b : {위치1, 위치2, 위치3, 위치4, 위치5}) {
        const int n = b->property("number").toInt();
        connect(b, &QPushButton::clicked, this, [this, n] { 위치1Click(n); });
    }
    connect(위치선택, &QPushButton::clicked, this, &MonitorView::위치선택Click);
    connect(중심좌표확인, &QPushButton::clicked, this, &MonitorView::중심좌표확인Click);
    connect(종료, &QPushButton::clicked, this, &MonitorView::종료Click);
    connect(m_bridge, &MapBridge::processMessage, this,
            [this](const QString& name, const QString& data) { mapWBProcessMessageReceived(name, data); });
}

void MonitorView::installKeys()
{
    m_listTools->installKeys(this);
    m_reports->installKeys(this);
    // Alt+1 … Alt+5: the position buttons (saving instead while 위치선택 is armed, as a click).
    const QList<QPushButton*> positions = {위치1, 위치2, 위치3, 위치4, 위치5};
    for (int i = 0; i < positions.size(); ++i) {
        auto* key = new QShortcut(QKeySequence(Qt::ALT | (Qt::Key_1 + i)), this);
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, positions.at(i), &QPushButton::click);
    }
    // Enter in the list: the map centres on the member, as a double-click. Only in the list:
    // Enter elsewhere belongs to its box (the centre boxes, the search box).
    for (int k : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(k), 직원목록);
        enter->setContext(Qt::WidgetShortcut);
        connect(enter, &QShortcut::activated, this, [this] {
            const QModelIndex current = 직원목록->currentIndex();
            if (current.isValid())
                직원목록DblClickCell(m_listTools->listRow(current), current.column());
        });
    }
}

StaffBoard MonitorView::staffBoard()
{
    if (!m_linkPort)
        m_linkPort = std::make_unique<WindowLinkPort>(직원수, 연결상태, edtLng, edtLat);
    return StaffBoard{staffList, m_linkPort.get()};
}

MapCalls& MonitorView::mapCalls()
{
    return *m_gate;
}

AlertSink* MonitorView::alert() const
{
    return AdvAlert;
}

QWebEngineView* MonitorView::mapWB() const
{
    return m_bridge->view();
}

EventLogDock* MonitorView::eventLog() const
{
    return m_events->dock();
}

void MonitorView::setHistoryFile(const HistoryPlace& path)
{
    m_past->setHistoryFile(path);
}

void MonitorView::watchHistory(HistoryRecorder* recorder, const HistoryPlace& historyFile)
{
    m_past->setExportFile(recorder ? historyFile : HistoryPlace());
    m_reports->setHistoryFile(recorder ? historyFile : HistoryPlace());
    m_events->setOperator([this] { return m_session ? m_session->UserId : QString(); }, QSysInfo::machineHostName());
    m_events->setRecorder(recorder, historyFile);
    historyNote->clear();
    historyNote->setToolTip(QString());
    historyNote->hide();
    delete m_seeder;
    m_seeder = nullptr;
    staffList->dropDaySeed();
    delete m_filing;
    m_filing = nullptr;
    reportNote->hide();
    if (!recorder)
        return;
    auto note = [this](const QString& text) {
        // The server's sentence may run over several lines (libpq's "server closed the
        // connection unexpectedly" and its hints): the bar shows the first, the tip all.
        historyNote->setText(text.section(QLatin1Char('\n'), 0, 0).trimmed());
        historyNote->setToolTip(text);
        historyNote->setVisible(!text.isEmpty());
    };
    connect(recorder, &HistoryRecorder::paused, historyNote,
            [note](const QString& why) { note(QStringLiteral("기록 일시중지: %1").arg(why)); });
    connect(recorder, &HistoryRecorder::resumed, historyNote, [note] { note(QString()); });
    connect(recorder, &HistoryRecorder::turnedOff, historyNote,
            [note](const QString& why) { note(QStringLiteral("기록 꺼짐: %1").arg(why)); });
    connect(recorder, &HistoryRecorder::heldFull, historyNote, note);
    // Of the monitors of one store on the office database, one records.
    recordingNote->hide();
    connect(recorder, &HistoryRecorder::recordingChanged, recordingNote, [this](bool self) {
        const QString text = self ? QStringLiteral("기록 중") : QStringLiteral("기록: 다른 모니터");
        recordingNote->setText(text);
        recordingNote->setToolTip(self ? QStringLiteral("이 모니터가 매장의 기록을 저장합니다")
                                       : QStringLiteral("같은 매장의 다른 모니터가 기록을 저장합니다"));
        recordingNote->show();
    });
    keepRounds(recorder, historyFile);
    fileReports(recorder, historyFile);
}

void MonitorView::showHistoryNote(const QString& text)
{
    historyNote->setText(text);
    historyNote->setToolTip(text);
    historyNote->setVisible(!text.isEmpty());
}

void MonitorView::keepRounds(HistoryRecorder* recorder, const HistoryPlace& historyFile)
{
    // A round belongs to the business day it began on; the day's finished rounds come back
    // from the history, so the 배달 counts survive a restart.
    const int dayStart = staffList->trackRules().dayStartsAtMinutes;
    connect(staffList, &StaffListModel::roundEnded, recorder,
            [recorder, dayStart](const QString& phone, const QString& name, const DeliveryRound& round) {
                recorder->record(HistoryRound{phone, name, BusinessDay(dayStart).dayOf(round.left), round});
            });
    // Where the store stands, with its name, so that a report over a stored day judges the
    // rounds against the same store the list did.
    auto placed = [this, recorder](qint64 x, qint64 y) {
        const QString name = m_session ? m_session->CompanyName : QString();
        recorder->record(HistoryEvent{QDateTime::currentMSecsSinceEpoch(), StoreEventKind(), QString(), name,
                                      QStringLiteral("%1,%2").arg(x).arg(y)});
    };
    connect(staffList, &StaffListModel::storePlaced, recorder, placed);
    // The customers' markers, so that a report tells where each round's time went as the list did.
    connect(staffList, &StaffListModel::customerPlaced, recorder, [recorder](qint64 wall, qint64 x, qint64 y) {
        recorder->record(HistoryEvent{wall, CustomerEventKind(), QString(), QString(), QStringLiteral("%1,%2").arg(x).arg(y)});
    });
    // The day so far: the stored points run through the report's rules, so 배달 and 주행 after
    // a restart, or on a second monitor of the store, are the day's and agree with the report.
    // An office server out of reach is tried again as soon as the writer gets through.
    m_seeder = new DaySeeder(staffList, historyFile, this);
    connect(recorder, &HistoryRecorder::resumed, m_seeder, &DaySeeder::retry);
    connect(recorder, &HistoryRecorder::recordingChanged, m_seeder, &DaySeeder::retry);
    m_seeder->start();
}

void MonitorView::fileReports(HistoryRecorder* recorder, const HistoryPlace& historyFile)
{
    if (config.report_folder.isEmpty())
        return;
    const TrackRules& rules = staffList->trackRules();
    m_filing = new ReportFiling(config.report_folder, HistoryReportSource(historyFile, rules), rules.dayStartsAtMinutes,
                                [this] { return m_session ? m_session->UserId : QString(); }, this);
    // On the office database the lease's holder files; a monitor's own file, the monitor.
    m_filing->setRecording(!historyFile.isServer());
    connect(recorder, &HistoryRecorder::recordingChanged, m_filing, &ReportFiling::setRecording);
    auto* fade = new QTimer(m_filing);
    fade->setSingleShot(true);
    fade->setInterval(kReportNoteMs);
    connect(fade, &QTimer::timeout, reportNote, &QWidget::hide);
    auto logFiling = [this](const QString& kind, const QDate& day, const QString& text) {
        m_events->showStaffEvent(StaffEvent{QDateTime::currentMSecsSinceEpoch(), kind, QString(), QString(),
                                            QStringLiteral("%1 리포트: %2").arg(day.toString(Qt::ISODate), text)});
    };
    connect(m_filing, &ReportFiling::filed, reportNote, [this, fade, logFiling](const QDate& day, const QStringList& paths) {
        reportNote->setStyleSheet(QString());
        reportNote->setText(QStringLiteral("리포트 저장: %1").arg(day.toString(Qt::ISODate)));
        QStringList shown;
        for (const QString& path : paths)
            shown << QDir::toNativeSeparators(path);
        reportNote->setToolTip(shown.join(u'\n'));
        reportNote->show();
        fade->start();
        logFiling(StaffEvent::reportFiled(), day, shown.join(QStringLiteral(", ")));
    });
    // Told until it goes through (it is tried every minute); each new trouble once in the event
    // log and on standard error.
    auto lastSaid = std::make_shared<QString>();
    connect(m_filing, &ReportFiling::failed, reportNote,
            [this, fade, lastSaid, logFiling](const QDate& day, const QString& why) {
                fade->stop();
                const QString text = QStringLiteral("리포트 저장 실패 (%1): %2").arg(day.toString(Qt::ISODate), why);
                reportNote->setStyleSheet(QStringLiteral("QLabel { color: #b00020; }"));
                reportNote->setText(text);
                reportNote->setToolTip(text + QStringLiteral("\n1분마다 다시 시도합니다."));
                reportNote->show();
                // The log and standard error hear of each new trouble once, not every minute.
                if (*lastSaid != why) {
                    std::fprintf(stderr, "ridewatch: the report of %s could not be filed: %s\n",
                                 qPrintable(day.toString(Qt::ISODate)), qPrintable(why));
                    logFiling(StaffEvent::reportFailed(), day, why);
                }
                *lastSaid = why;
            });
    connect(m_filing, &ReportFiling::filed, this, [lastSaid] { lastSaid->clear(); });
    // A day that stored nothing has no files: a trouble told before is over all the same.
    connect(m_filing, &ReportFiling::nothingToFile, reportNote, [this, lastSaid] {
        if (!lastSaid->isEmpty())
            reportNote->hide();
        lastSaid->clear();
    });
    m_filing->start();
}

void MonitorView::ResetForShow()
{
    직원이름입력->clear();
    직원전화입력->clear();
    접속시간입력->clear();
    직원수->setText(QStringLiteral("0 명"));

    selectByValue(cbx_imansize, QStringLiteral("34"));
    selectByValue(cbx_fmancolor, QStringLiteral("blue"));
    selectByValue(cbx_fmansize, QStringLiteral("12"));
    selectByValue(cbx_fmanweight, QStringLiteral("bold"));

    설정판넬->move(104, 35);
    설정판넬->hide();
    loadDisplayOptions();
}

void MonitorView::loadDisplayOptions()
{
    try {
        SetupTable* setup = dmf.SQLMTSetup;
        if (!setup)
            return;
        if (setup->FindKey(kMonitorRow)) {
            // Each value is applied before the next is read: a failing read leaves the
            // lists not yet reached at their defaults.
            iManSize = setup->FieldByName(QStringLiteral("값1"));
            selectByValue(cbx_imansize, iManSize);
            fManColor = setup->FieldByName(QStringLiteral("값2"));
            selectByValue(cbx_fmancolor, fManColor);
            fManSize = setup->FieldByName(QStringLiteral("값3"));
            selectByValue(cbx_fmansize, fManSize);
            fManWeight = setup->FieldByName(QStringLiteral("값4"));
            selectByValue(cbx_fmanweight, fManWeight);
        } else {
            const QStringList defaults = {QStringLiteral("34"), QStringLiteral("blue"), QStringLiteral("12"),
                                          QStringLiteral("bold"), QStringLiteral("18"), QStringLiteral("black"),
                                          QStringLiteral("9"), QStringLiteral("normal")};
            setup->Append();
            setup->SetFieldByName(QStringLiteral("구분"), kMonitorRow);
            for (int i = 0; i < defaults.size(); ++i)
                setup->SetFieldByName(QStringLiteral("값%1").arg(i + 1), defaults.at(i));
            setup->Post();
            iManSize = defaults.at(0);
            fManColor = defaults.at(1);
            fManSize = defaults.at(2);
            fManWeight = defaults.at(3);
        }
    } catch (...) {
    }
}

void MonitorView::직원목록ClickCell(int row, int)
{
    try {
        직원전화입력->setText(staffList->text(row, 2));
        직원이름입력->setText(staffList->text(row, 1));
        접속시간입력->setText(staffList->text(row, 5));
    } catch (...) {
    }
}

void MonitorView::직원목록DblClickCell(int row, int)
{
    try {
        const QString x = staffList->text(row, 3);
        const QString y = staffList->text(row, 4);
        if (ToInt64(x) <= 0 && ToInt64(y) <= 0)
            return;
        centreMapOn(ToFloat(x, 6), ToFloat(y, 6));
    } catch (...) {
    }
}

void MonitorView::centreOnStaffRow(int row)
{
    try {
        const QString x = staffList->text(row, StaffColumn::X);
        const QString y = staffList->text(row, StaffColumn::Y);
        if (ToInt64(x) <= 0 || ToInt64(y) <= 0)
            return;
        centreMapOn(ToFloat(x, 6), ToFloat(y, 6));
    } catch (...) {
    }
}

void MonitorView::centreMapOn(double x, double y)
{
    double lon = 0, lat = 0;
    KatecToWgs.Conv(x, y, lon, lat);
    m_bridge->CallMapFunction(QStringLiteral("setCenterPoint"), {CoordText(lon), CoordText(lat), QString()});
}

void MonitorView::설정Click()
{
    설정판넬->show();
    설정판넬->raise();
}

void MonitorView::설정닫기Click()
{
    설정판넬->hide();
}

void MonitorView::설정입력Click()
{
    try {
        iManSize = TextBefore(cbx_imansize->currentText(), u':');
        fManColor = TextBefore(cbx_fmancolor->currentText(), u':');
        fManSize = TextBefore(cbx_fmansize->currentText(), u':');
        fManWeight = TextBefore(cbx_fmanweight->currentText(), u':');

        SetupTable* setup = dmf.SQLMTSetup;
        if (!setup)
            return;
        if (setup->FindKey(kMonitorRow))
            setup->Edit();
        else
            setup->Append();
        setup->SetFieldByName(QStringLiteral("구분"), kMonitorRow);
        setup->SetFieldByName(QStringLiteral("값1"), iManSize);
        setup->SetFieldByName(QStringLiteral("값2"), fManColor);
        setup->SetFieldByName(QStringLiteral("값3"), fManSize);
        setup->SetFieldByName(QStringLiteral("값4"), fManWeight);
        setup->Post();
    } catch (...) {
        return;
    }
    try {
        sendDisplayOptions();
    } catch (...) {
    }
    설정닫기Click();
}

void MonitorView::sendDisplayOptions()
{
    double lon = 0, lat = 0;
    KatecToWgs.Conv(dmf.Maxx, dmf.Maxy, lon, lat);
    const QString zero = QStringLiteral("0");
    m_bridge->CallMapFunction(QStringLiteral("loadCenter"), {CoordText(lon), CoordText(lat), iManSize, fManColor,
                                                             fManSize, fManWeight, zero, zero, zero, zero});
}

bool MonitorView::positionArmed() const
{
    return m_positionSelectColour != kSilver;
}

void MonitorView::setPositionSelectColour(const QColor& colour)
{
    m_positionSelectColour = colour;
    const QString text = colour == kSilver ? QStringLiteral("black") : QStringLiteral("white");
    위치선택->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; }").arg(colour.name(), text));
}

void MonitorView::위치선택Click()
{
    setPositionSelectColour(m_positionSelectColour == kMaroon ? kSilver : kMaroon);
}

void MonitorView::위치1Click(int n)
{
    try {
        if (n < 1 || n > 5)
            return;
        if (positionArmed()) {
            // The page answers through setPointNumber; the button stays armed until then.
            m_bridge->RunMapScript(PositionSaveScript(n));
            return;
        }
        const SavedPosition& slot = dmf.SaveMapArray[static_cast<size_t>(n)];
        const QString x = QString::number(slot.MAXX);
        const QString y = QString::number(slot.MAXY);
        if (ToInt64(x) > 0 && ToInt64(y) > 0)
            centreMapOn(ToFloat(x, 6), ToFloat(y, 6));
    } catch (...) {
    }
}

void MonitorView::중심좌표확인Click()
{
    try {
        edtLng->setText(QStringLiteral("0"));
        edtLat->setText(QStringLiteral("0"));
        m_bridge->RunMapScript(CentreReportScript());
    } catch (...) {
    }
}

void MonitorView::종료Click()
{
    window()->close();
}

void MonitorView::LoadMap(const QUrl& url)
{
    m_bridge->load(url);
}

void MonitorView::mapWBLoadEnd()
{
    try {
        if (!mapWB())
            return;
        const double x = dmf.Minx;
        const double y = dmf.Miny;
        if (x > 0 && y > 0)
            centreMapOn(x, y);
    } catch (...) {
    }
}

void MonitorView::showStoreAgain()
{
    // Where the store is shown from: the settings row the server's store position is kept in.
    SetupTable* setup = dmf.SQLMTSetup;
    if (!setup || !setup->FindKey(QStringLiteral("기본설정")))
        return;
    const QString x = setup->FieldByName(QStringLiteral("값5"));
    const QString y = setup->FieldByName(QStringLiteral("값6"));
    if (ToInt64(x) <= 0 || ToInt64(y) <= 0)
        return;
    double lon = 0, lat = 0;
    KatecToWgs.Conv(ToFloat(x, 6), ToFloat(y, 6), lon, lat);
    const QString userId = m_session ? m_session->UserId : QString();
    const QString company = m_session ? m_session->CompanyName : QString();
    m_bridge->CallMapFunction(QStringLiteral("addStore"), {userId, company, CoordText(lon), CoordText(lat)});
}

void MonitorView::showListedStaffAgain()
{
    for (int row = 0; row < staffList->rowCount(); ++row) {
        const QString phone = staffList->text(row, StaffColumn::Phone);
        const QString x = staffList->text(row, StaffColumn::X);
        const QString y = staffList->text(row, StaffColumn::Y);
        if (phone.isEmpty() || ToInt64(x) <= 0 || ToInt64(y) <= 0)
            continue;
        try {
            double lon = 0, lat = 0;
            KatecToWgs.Conv(ToFloat(x, 6), ToFloat(y, 6), lon, lat);
            m_bridge->CallMapFunction(QStringLiteral("addRider"),
                                      {phone, staffList->text(row, StaffColumn::Name), CoordText(lon), CoordText(lat)});
            // A marker starts fresh on the page.
            const StaffState state = staffList->staffState(row);
            if (state != StaffState::Moving)
                m_bridge->CallOptionalMapFunction(QStringLiteral("setRiderState"), {phone, StaffStateName(state)});
        } catch (...) {
        }
    }
}

bool MonitorView::mapWBProcessMessageReceived(const QString& name, const QString& data)
{
    const QChar bar = u'|';
    if (name == QLatin1String("centerChanged")) {
        try {
            const QString lon = NumberText(TokenAt(data, 0, bar), QStringLiteral("0"));
            const QString lat = NumberText(TokenAt(data, 1, bar), QStringLiteral("0"));
            // A centre off the grid would be answered to the server as a point it cannot be.
            if (ToInt64(lon) > 0 && ToInt64(lat) > 0 && !pageToGrid(WgsToKatec, lon, lat))
                return true;
            edtLng->setText(lon);
            edtLat->setText(lat);
        } catch (...) {
        }
        return true;
    }
    if (name == QLatin1String("setPointNumber")) {
        try {
            const qint64 n = ToInt64(TokenAt(data, 0, bar));
            const QString lon = TokenAt(data, 1, bar);
            const QString lat = TokenAt(data, 2, bar);
            if (n < 1 || n > 5 || ToInt64(lon) <= 0 || ToInt64(lat) <= 0)
                return true;
            const auto point = pageToGrid(WgsToKatec, lon, lat);
            if (!point)
                return true;
            // Written to the settings file at once: the operator is told it is saved.
            dmf.StoreSavedPosition(static_cast<int>(n), point->first, point->second);
            setPositionSelectColour(kSilver);
            ShowAlert(alert(), QStringLiteral("위치설정"), QStringLiteral("저장되었습니다."));
        } catch (...) {
        }
        return true;
    }
    if (name == QLatin1String("closeForm")) {
        try {
            const QString lon = TokenAt(data, 0, bar);
            const QString lat = TokenAt(data, 1, bar);
            if (ToInt64(lon) > 0 && ToInt64(lat) > 0) {
                if (const auto point = pageToGrid(WgsToKatec, lon, lat)) {
                    dmf.Minx = point->first;
                    dmf.Miny = point->second;
                    dmf.Maxx = point->first;
                    dmf.Maxy = point->second;
                    dmf.IniWrite();
                }
            }
        } catch (...) {
        }
        return true;
    }
    // The page's click arrives as "click", which the window does not act on.
    return name == QLatin1String("mousemove") || name == QLatin1String("mouseclick")
        || name == QLatin1String("loadpolygon");
}
