// The handlers of the monitor's buttons, staff list and display options.
#include "monitor/MonitorView.h"

#include "common/GlobalModule.h"
#include "geo/GeoConv.h"
#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"
#include "monitor/ConnectionPanel.h"
#include "monitor/map/LiveMapGate.h"
#include "monitor/map/RendererWatch.h"
#include "monitor/list/StaffFilterModel.h"
#include "monitor/list/StaffFollow.h"
#include "link/MapScripts.h"
#include "platform/AlertWindow.h"
#include "store/Dmf.h"
#include "store/SetupTable.h"

#include <QComboBox>
#include <QFrame>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {

// The colour of 위치선택 is also its state: kSilver means a position button moves the map, any other
// colour means it saves. The constructor passes the same C0C0C0 value, so the window starts
// unarmed. A change to kSilver must be made there too, or the monitor would start armed.
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kMaroon(0x80, 0x00, 0x00);
// Key of the one setup row that holds the display options. loadDisplayOptions and 설정입력Click both
// find the row by it; with another key the stored choices would no longer be found and a row of
// defaults would be appended.
const QString kMonitorRow = QStringLiteral("모니터설정");

// Selects the first item whose text before ':' is value; the list keeps its choice otherwise.
void selectByValue(QComboBox* list, const QString& value)
{
    // The items read "value:label", so "34" picks "34:보통". A stored value that no item carries
    // changes nothing.
    for (int i = 0; i < list->count(); ++i) {
        if (TextBefore(list->itemText(i), u':') == value) {
            list->setCurrentIndex(i);
            return;
        }
    }
}

} // namespace

// Runs near the end of the constructor, because it needs the controls, the bridge and the features
// to exist. The list must already have its model as well: a view gets a new selection model with
// each setModel, and a connection to the earlier one would go quiet.
void MonitorView::connectHandlers()
{
    // The view may show the members sorted or filtered, so each index is turned into a row of
    // staffList before a handler sees it.
    connect(직원목록, &QTableView::clicked, this,
            [this](const QModelIndex& index) { 직원목록ClickCell(staffRowOf(index), index.column()); });
    connect(직원목록, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { 직원목록DblClickCell(staffRowOf(index), index.column()); });
    connect(직원목록->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // With no current row the detail boxes keep their last text, while the page is
                // sent an empty phone, so that no one is chosen there.
                if (current.isValid()) {
                    // A row chosen by the keys (↑/↓, Home, PgDn) shows its details as a click does.
                    직원목록ClickCell(staffRowOf(current), current.column());
                    staffFollow->chosen(staffRowOf(current));
                }
                // The chosen (and so the followed) member is kept out of the page's clusters.
                try {
                    m_gate->CallOptionalMapFunction(QStringLiteral("setSelectedRider"),
                                                    {current.isValid() ? staffList->text(staffRowOf(current), StaffColumn::Phone)
                                                                       : QString()});
                } catch (...) {
                    // No browser yet: the page starts with no one chosen.
                }
            });
    connect(직원검색, &QLineEdit::textChanged, this, &MonitorView::직원검색Change);
    connect(따라가기, &QPushButton::clicked, this, &MonitorView::따라가기Click);
    // setChecked does not emit clicked, so unticking the button here does not run 따라가기Click again.
    connect(staffFollow, &StaffFollow::ended, 따라가기, [this] { 따라가기->setChecked(false); });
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
    // One handler serves all five buttons. The number, 1 to 5, was put on each button by
    // buildTopBar and is copied into its lambda.
    for (QPushButton* b : {위치1, 위치2, 위치3, 위치4, 위치5}) {
        const int n = b->property("number").toInt();
        connect(b, &QPushButton::clicked, this, [this, n] { 위치1Click(n); });
    }
    connect(위치선택, &QPushButton::clicked, this, &MonitorView::위치선택Click);
    connect(중심좌표확인, &QPushButton::clicked, this, &MonitorView::중심좌표확인Click);
    connect(종료, &QPushButton::clicked, this, &MonitorView::종료Click);
    m_rendererWatch = new RendererWatch(m_bridge, this);
    // A load ends in just one of two ways: when the watch returns true the page is restored,
    // otherwise the usual load-end handling runs.
    connect(m_bridge, &MapBridge::loadEnd, this, [this](bool ok) {
        if (m_rendererWatch->pageLoaded(ok))
            restoreMapPage();
        else
            mapWBLoadEnd();
    });
    connect(m_bridge, &MapBridge::processMessage, this,
            [this](const QString& name, const QString& data) { mapWBProcessMessageReceived(name, data); });
}

StaffBoard MonitorView::staffBoard()
{
    // Made on the first call, when the four controls it is given exist, and kept for later calls.
    // The view owns the port and the board carries only a plain pointer to it, so a board must not
    // outlive the view.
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

void MonitorView::ResetForShow()
{
    직원이름입력->clear();
    직원전화입력->clear();
    접속시간입력->clear();
    직원수->setText(QStringLiteral("0 명"));

    // The defaults go in before loadDisplayOptions, which overrides only what it manages to read.
    // Without them a failed read would leave the choices of the previous showing in the lists.
    selectByValue(cbx_imansize, QStringLiteral("34"));
    selectByValue(cbx_fmancolor, QStringLiteral("blue"));
    selectByValue(cbx_fmansize, QStringLiteral("12"));
    selectByValue(cbx_fmanweight, QStringLiteral("bold"));

    설정판넬->move(104, 35);
    설정판넬->hide();
    loadDisplayOptions();
}

// Fills the option fields and the lists from the setup table, but sends nothing to the page.
// Without a table, or when the store throws, whatever was set up to that point stays.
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
            // First use: the row is created with eight values, 값1 "34" to 값8 "normal". Only the
            // first four are display options in this view.
            const QStringList defaults = {QStringLiteral("34"), QStringLiteral("blue"), QStringLiteral("12"),
                                          QStringLiteral("bold"), QStringLiteral("18"), QStringLiteral("black"),
                                          QStringLiteral("9"), QStringLiteral("normal")};
            setup->Append();
            setup->SetFieldByName(QStringLiteral("구분"), kMonitorRow);
            for (int i = 0; i < defaults.size(); ++i)
                setup->SetFieldByName(QStringLiteral("값%1").arg(i + 1), defaults.at(i));
            setup->Post();
            // Taken over only after Post, so a failed Post leaves the fields as they were. The
            // lists are not touched here; ResetForShow has already put them on these same four
            // values.
            iManSize = defaults.at(0);
            fManColor = defaults.at(1);
            fManSize = defaults.at(2);
            fManWeight = defaults.at(3);
        }
    } catch (...) {
    }
}

// row is a row of staffList, not of the sorted view. Clicks and key moves both end here.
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

// Gives the staffList row behind an index of either model, or -1 for an invalid one. If sorting
// shows the member of row 7 at the top, view row 0 gives 7.
int MonitorView::staffRowOf(const QModelIndex& index) const
{
    const QModelIndex source = index.model() == staffFilter ? staffFilter->mapToSource(index) : index;
    return source.isValid() ? source.row() : -1;
}

// Uses the current index, not the selection; -1 when there is none.
int MonitorView::selectedStaffRow() const
{
    return staffRowOf(직원목록->selectionModel()->currentIndex());
}

void MonitorView::직원검색Change(const QString& text)
{
    staffFilter->setSearchText(text);
}

// on is the button's state after the click. When follow refuses the row, the tick is taken back so
// that the button does not claim to follow someone.
void MonitorView::따라가기Click(bool on)
{
    if (!on) {
        staffFollow->stop();
        return;
    }
    if (!staffFollow->follow(selectedStaffRow()))
        따라가기->setChecked(false);
}

// Both coordinates must be positive: a member with X 310000 and Y 0 leaves the map where it is.
// The list tools and the event log centre through here too.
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

// Takes KATEC coordinates, as the list and the saved positions hold them, and converts them to the
// longitude and latitude the page is given. Failures pass through, so the callers here catch them.
void MonitorView::centreMapOn(double x, double y)
{
    double lon = 0, lat = 0;
    KatecToWgs.Conv(x, y, lon, lat);
    m_bridge->CallMapFunction(QStringLiteral("setCenterPoint"), {CoordText(lon), CoordText(lat), QString()});
}

void MonitorView::설정Click()
{
    // The panel floats outside the layouts, so it has to be raised or a sibling widget could cover
    // it.
    설정판넬->show();
    설정판넬->raise();
}

void MonitorView::설정닫기Click()
{
    설정판넬->hide();
}

// Takes the choices into the fields, stores them, then tells the page and closes the panel. If
// there is no table or storing fails, it stops before the last two steps and the panel stays open.
void MonitorView::설정입력Click()
{
    try {
        // Only the part before the colon is kept: "12:크게" is stored and sent as "12".
        iManSize = TextBefore(cbx_imansize->currentText(), u':');
        fManColor = TextBefore(cbx_fmancolor->currentText(), u':');
        fManSize = TextBefore(cbx_fmansize->currentText(), u':');
        fManWeight = TextBefore(cbx_fmanweight->currentText(), u':');

        SetupTable* setup = dmf.SQLMTSetup;
        if (!setup)
            return;
        // Editing the found row keeps a single row under the key. 값5 to 값8 are not written below,
        // so an existing row keeps them.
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
    // A try of its own: the options are already stored, so the panel closes even if the page
    // cannot be told.
    try {
        sendDisplayOptions();
    } catch (...) {
    }
    설정닫기Click();
}

// The arguments go by position: centre, icon size, then text colour, size and weight, then four
// zeros. The centre is dmf.Maxx and Maxy, not what the map shows at the moment.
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

// The only place here that changes the armed state, so the state and the button's look stay in
// step. Maroon gives "#800000" with white text, silver gives black text.
void MonitorView::setPositionSelectColour(const QColor& colour)
{
    m_positionSelectColour = colour;
    const QString text = colour == kSilver ? QStringLiteral("black") : QStringLiteral("white");
    위치선택->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; }").arg(colour.name(), text));
}

// A second click disarms without saving.
void MonitorView::위치선택Click()
{
    setPositionSelectColour(m_positionSelectColour == kMaroon ? kSilver : kMaroon);
}

// Also reached by Alt+1 to Alt+5, which click the buttons. Armed, it asks the page for the
// position to save; otherwise it centres on the stored one.
void MonitorView::위치1Click(int n)
{
    try {
        // Guards the array access below, which uses n itself as the index, not n - 1.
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
        // Zeroed before the page is asked, so an earlier centre is not taken for the new answer.
        edtLng->setText(QStringLiteral("0"));
        edtLat->setText(QStringLiteral("0"));
        m_bridge->RunMapScript(CentreReportScript());
    } catch (...) {
    }
}

void MonitorView::종료Click()
{
    // Closes the top-level window that holds this view, not just the view.
    window()->close();
}

void MonitorView::LoadMap(const QUrl& url)
{
    m_bridge->load(url);
}
